#pragma once
// What a bot can see and do on the screen, in the terms a person would use:
// is this object showing, what does this label say, which rows does this list
// have, type into this field, press this button. Paths are scene paths
// ("Canvas/LoginPanel/LoginButton").

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferrox::bots {

struct ChildInfo {
  std::string name;
  std::string path;  ///< parent path + "/" + name
  bool showing = false;
};

class BotView {
 public:
  virtual ~BotView() = default;
  /// The object exists and is active in the hierarchy.
  virtual bool IsShowing(std::string_view path) = 0;
  /// The text of the label (or input field) at `path`; none when there is none.
  virtual std::optional<std::string> ReadLabel(std::string_view path) = 0;
  /// The direct children of the object at `path`, in order (a list's rows);
  /// empty when there is no such object.
  virtual std::vector<ChildInfo> Children(std::string_view path) = 0;
  /// Replaces the field's text by typing `text` character by character, as a
  /// keyboard would, each keystroke notifying the field. False when there is
  /// no showing, interactable input field at `path`.
  virtual bool Type(std::string_view path, std::string_view text) = 0;
  /// Presses and releases the pointer on the object. False when it is not
  /// showing or nothing takes the press.
  virtual bool Click(std::string_view path) = 0;
};

}  // namespace ferrox::bots
