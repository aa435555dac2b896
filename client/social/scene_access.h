#pragma once
// Small lookups the social screens share: global object variables, texts and
// input fields of scene objects found by path.

#include <string>
#include <string_view>

namespace engine {
class GameObject;
}
namespace fsm {
class VariableSet;
}

namespace ferrox::social {

/// The object a global "gameobject" variable holds; null when the variable
/// does not exist, is of another kind or its object is gone. `exists` tells
/// the first case apart.
engine::GameObject* GlobalObject(const fsm::VariableSet& globals, std::string_view name, bool* exists = nullptr);
/// A global int variable's value; 0 when missing.
int GlobalInt(const fsm::VariableSet& globals, std::string_view name);

/// Writes the text of the Text component on `root`'s descendant at `path`
/// ("" for `root` itself); false when there is none.
bool SetChildText(engine::GameObject& root, std::string_view path, std::string text);
/// The value of the input field on `object` (or its first descendant with one).
std::string InputText(engine::GameObject& object);
bool SetInputText(engine::GameObject& object, std::string text);

}  // namespace ferrox::social
