#pragma once
// Shared assets of scene data (animation clips, audio clips) that a field
// either declares in full ({"name": ..., ...}) or names ("walkloop"). A
// declaration is kept under its name, so a later name alone, and a later
// identical declaration, give the same asset. Process-wide, main thread only.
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
    if (it == assets_.end())
      ThrowFieldError(j,
                      "no " + kind_ + " named " + j.dump() + " declared before; declare it as {\"name\", \"length\"}");
    return it->second;
  }
  /// Keeps `fresh` under `name`, unless an equal asset is there already (then that one).
  Ptr Declare(const std::string& name, Ptr fresh) {
    Ptr& slot = assets_[name];
    if (!slot || !same_(*slot, *fresh)) slot = std::move(fresh);
    return slot;
  }

 private:
  std::string kind_;
  Same same_;
  std::unordered_map<std::string, Ptr> assets_;
};

}  // namespace engine::data
