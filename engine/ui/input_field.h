#pragma once
// InputField: editable text. `text()` is the value the user typed; the shown
// text (masked for passwords) goes to the optional `textComponent`. Every
// change of the value, typed or set from code, runs onValueChanged with the new
// value; setting the same value again changes nothing and notifies nobody.
#include <string>
#include <string_view>

#include "engine/core/handle.h"
#include "engine/scene/component.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_event.h"

namespace engine {

class InputField : public Cloneable<InputField, Selectable> {
 public:
  enum class ContentType { Standard, IntegerNumber, DecimalNumber, Alphanumeric, Password, Pin };

  const std::string& text() const { return text_; }
  /// Replaces the value (cut to characterLimit); notifies when it changed.
  void SetText(std::string value);
  /// The text as shown: the value, or one '*' per character for Password and Pin.
  std::string displayText() const;

  /// Driver side: types characters one by one as a user would (one notification
  /// per accepted character); refused unless interactable.
  bool Type(std::string_view utf8);
  /// Driver side: removes the last character (backspace).
  bool Backspace();
  /// Ends editing: runs onEndEdit with the value.
  void SubmitEdit() { onEndEdit.Invoke(text_); }

  int characterLimit = 0;  // in characters (code points); 0: none
  ContentType contentType = ContentType::Standard;
  /// Label that shows displayText(); the placeholder shows while the value is empty.
  ComponentHandle<Text> textComponent;
  ComponentHandle<Graphic> placeholder;

  UIEvent<const std::string&> onValueChanged;
  UIEvent<const std::string&> onEndEdit;

  void OnCloned(const CloneMap& map) override;

 private:
  void Apply(std::string value);
  void Refresh();
  std::string text_;
};

}  // namespace engine
