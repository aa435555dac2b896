#pragma once
// Shared assets of scene data (animation clips, audio clips) that a field
// either declares in full ({"name": ..., ...}) or names ("walkloop"). A
// declaration is known under its name while something holds the asset, so a
// later name alone, and a later identical declaration, give the same asset.
// Process-wide, main thread only.
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace engine::data {

/// A bad value in a field: the field reader reports `what` as the field's error.
[[noreturn]] inline void ThrowFieldError(const nlohmann::json& j, const std::string& what) {
  throw nlohmann::json::type_error::create(302, what, &j);
}

template <class T>
class NamedAssets {
 public:
  using Ptr = std::shared_ptr<const T>;
  using Same = std::function<bool(const T&, const T&)>;

  NamedAssets(std::string kind, Same same) : kind_(std::move(kind)), same_(std::move(same)) {}

  /// The asset declared under the name `j` (a string); throws when none was.
  Ptr Lookup(const nlohmann::json& j) const {
    auto it = assets_.find(j.get<std::string>());
    Ptr live = it == assets_.end() ? nullptr : it->second.lock();
    if (!live)
      ThrowFieldError(j,
                      "no " + kind_ + " named " + j.dump() + " declared before; declare it as {\"name\", \"length\"}");
    return live;
  }
  /// Keeps `fresh` under `name`, unless an equal asset is there already (then that one).
  Ptr Declare(const std::string& name, Ptr fresh) {
    std::weak_ptr<const T>& slot = assets_[name];
    if (Ptr known = slot.lock(); known && same_(*known, *fresh)) return known;
    slot = fresh;
    return fresh;
  }

 private:
  std::string kind_;
  Same same_;
  std::unordered_map<std::string, std::weak_ptr<const T>> assets_;  // held by the components using them
};

}  // namespace engine::data
