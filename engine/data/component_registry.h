#pragma once
// Component types that scenes can name, each with its serializable fields,
// registered once in code:
//
//   ComponentRegistry::Instance().Register<Lightflicker>("Lightflicker")
//       .Field("minFlickerIntensity", &Lightflicker::minFlickerIntensity)
//       .Field("maxFlickerIntensity", &Lightflicker::maxFlickerIntensity);
//
// Fields convert through nlohmann-json's typed conversion (engine math types
// in json_types.h). A GameObjectHandle or ComponentHandle<T> field takes
// {"ref": "Path/To/Object"} (or {"template": "Name"}) and is resolved after
// the whole scene is built. Unknown fields are errors; missing ones keep the
// defaults the component's constructor gave them.
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/data/json_types.h"
#include "engine/data/load_context.h"
#include "engine/scene/component.h"

namespace engine::data {

/// How a member is registered: Field() binds a data member, Custom() a setter (a property).
enum class MemberKind { None, Field, Property };

class ComponentTypeBase {
 public:
  explicit ComponentTypeBase(std::string name) : name_(std::move(name)) {}
  virtual ~ComponentTypeBase() = default;

  const std::string& name() const { return name_; }
  virtual std::unique_ptr<Component> Create() const = 0;
  /// Whether `c` is of this type.
  virtual bool Is(const Component& c) const = 0;

  /// Applies every member of `fields`; reports unknown or mistyped ones to ctx.
  void Apply(Component& c, const nlohmann::json& fields, LoadContext& ctx) const;
  /// Sets one field by name; false (with `error`) when unknown or mistyped.
  /// Object references resolve at once against the component's scene.
  bool SetField(Component& c, std::string_view field, const nlohmann::json& value, std::string& error) const;
  /// The JSON form of a field's current value (null for references).
  nlohmann::json GetField(const Component& c, std::string_view field) const;
  std::vector<std::string> FieldNames() const;
  MemberKind KindOf(std::string_view member) const;

 protected:
  struct FieldInfo {
    std::string name;
    MemberKind kind = MemberKind::Field;
    // Reads the value into the component; throws nlohmann::json::exception on a mistyped value.
    std::function<void(Component&, const nlohmann::json&, LoadContext&)> set;
    std::function<nlohmann::json(const Component&)> get;
  };
  const FieldInfo* FindField(std::string_view name) const;
  std::vector<FieldInfo> fields_;

 private:
  std::string name_;
};

namespace detail {
template <class>
struct IsComponentHandle : std::false_type {};
template <class T>
struct IsComponentHandle<ComponentHandle<T>> : std::true_type {
  using type = T;
};

/// Strict checks nlohmann leaves out: no float into an int, no number into a bool.
void CheckArithmetic(const nlohmann::json& j, bool isBool, bool isIntegral);
/// An integer outside [min, max] would wrap silently in the conversion.
void CheckRange(const nlohmann::json& j, long double min, long double max);
/// Resolves {"ref": path} / {"template": name} / null relative to `from`; throws on bad forms.
GameObject* ResolveRefJson(const nlohmann::json& j, const GameObject* from, LoadContext& ctx, bool& isNull);
}  // namespace detail

template <class T>
class ComponentType : public ComponentTypeBase {
 public:
  using ComponentTypeBase::ComponentTypeBase;

  std::unique_ptr<Component> Create() const override { return std::make_unique<T>(); }
  bool Is(const Component& c) const override { return dynamic_cast<const T*>(&c) != nullptr; }

  template <class F>
  ComponentType& Field(std::string name, F T::*member) {
    FieldInfo info;
    info.name = std::move(name);
    if constexpr (std::is_same_v<F, GameObjectHandle> || detail::IsComponentHandle<F>::value) {
      info.set = [member](Component& c, const nlohmann::json& j, LoadContext& ctx) {
        ComponentHandle<Component> self(&c);
        ctx.Defer([member, self, j](LoadContext& later) {
          Component* comp = self.Get();
          if (!comp) return;
          bool isNull = false;
          GameObject* target = detail::ResolveRefJson(j, &comp->gameObject(), later, isNull);
          T& t = static_cast<T&>(*comp);
          if (isNull) {
            t.*member = F{};
            return;
          }
          if (!target) return;  // ResolveRefJson reported it
          if constexpr (std::is_same_v<F, GameObjectHandle>) {
            t.*member = GameObjectHandle(target);
          } else {
            using C = typename detail::IsComponentHandle<F>::type;
            C* found = target->GetComponent<C>();
            if (!found) later.Error("object \"" + target->Path() + "\" has no component of the referenced type");
            t.*member = F(found);
          }
        });
      };
      info.get = [](const Component&) { return nlohmann::json(); };
    } else {
      info.set = [member](Component& c, const nlohmann::json& j, LoadContext&) {
        if constexpr (std::is_arithmetic_v<F>)
          detail::CheckArithmetic(j, std::is_same_v<F, bool>, std::is_integral_v<F>);
        if constexpr (std::is_integral_v<F> && !std::is_same_v<F, bool>)
          detail::CheckRange(j, std::numeric_limits<F>::min(), std::numeric_limits<F>::max());
        static_cast<T&>(c).*member = j.get<F>();
      };
      info.get = [member](const Component& c) { return nlohmann::json(static_cast<const T&>(c).*member); };
    }
    fields_.push_back(std::move(info));
    return *this;
  }

  /// A field read by hand (setters, derived values).
  ComponentType& Custom(std::string name, std::function<void(T&, const nlohmann::json&, LoadContext&)> set,
                        std::function<nlohmann::json(const T&)> get = nullptr) {
    FieldInfo info;
    info.name = std::move(name);
    info.kind = MemberKind::Property;
    info.set = [set](Component& c, const nlohmann::json& j, LoadContext& ctx) { set(static_cast<T&>(c), j, ctx); };
    info.get = [get](const Component& c) { return get ? get(static_cast<const T&>(c)) : nlohmann::json(); };
    fields_.push_back(std::move(info));
    return *this;
  }
};

class ComponentRegistry {
 public:
  static ComponentRegistry& Instance();

  /// Registers (or replaces) a type; add its fields on the returned object.
  template <class T>
  ComponentType<T>& Register(std::string name) {
    auto type = std::make_unique<ComponentType<T>>(name);
    auto& ref = *type;
    types_[std::move(name)] = std::move(type);
    return ref;
  }
  const ComponentTypeBase* Find(std::string_view name) const;
  /// The registered type of a live component, or null.
  const ComponentTypeBase* TypeOf(const Component& c) const;
  std::vector<std::string> Names() const;

 private:
  std::unordered_map<std::string, std::unique_ptr<ComponentTypeBase>> types_;
};

}  // namespace engine::data
