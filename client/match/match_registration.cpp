/*
 * Lets scene data name the match flow as "MatchFlow" and turns its settings from and to a JSON
 * object by way of room properties, so that numbers in a scene meet the same bounds as numbers in
 * a room.
 */
#include "client/match/match_registration.h"

#include "client/match/match_flow.h"
#include "engine/data/component_registry.h"

namespace ferrox::match {

namespace {

// Only numbers pass; an entry of another type drops out here, and its setting keeps the default.
roomnet::Properties ToProperties(const nlohmann::json& j) {
  roomnet::Properties p;
  for (auto it = j.begin(); it != j.end(); ++it)
    if (it->is_number_integer())
      p[it.key()] = roomnet::Value(it->get<int>());
    else if (it->is_number())
      p[it.key()] = roomnet::Value(it->get<double>());
  return p;
}

}  // namespace

void RegisterMatchComponents(engine::data::ComponentRegistry& r) {
  r.Register<MatchFlow>("MatchFlow")
      .Custom(
          "settings",
          [](MatchFlow& f, const nlohmann::json& j, engine::data::LoadContext& ctx) {
            if (!j.is_object()) {
              ctx.Error("\"settings\" is an object such as {\"killLimit\": 10, \"timeLimit\": 120}");
              return;
            }
            f.defaults = MatchSettings::From(ToProperties(j), f.defaults);
          },
          [](const MatchFlow& f) {
            nlohmann::json j = nlohmann::json::object();
            // Against an empty set Missing gives every setting, so the saved object is complete. A
            // killLimit of 10 is written as a double, which From accepts and Put casts back to 10.
            for (const auto& [k, v] : f.defaults.Missing({})) j[k] = v.AsDouble();
            return j;
          })
      .Field("leaveRoomAtEnd", &MatchFlow::leaveRoomAtEnd);
}

}  // namespace ferrox::match
