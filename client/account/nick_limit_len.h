#pragma once
// Keeps an input field's text within a UTF-8 byte budget: on every change it
// removes characters from the end (one UTF-16 code unit at a time, a
// surrogate pair as a whole) until the text fits.

#include <cstdint>
#include <string>

#include "engine/core/handle.h"
#include "engine/scene/behaviour.h"
#include "engine/ui/input_field.h"

namespace ferrox::account {

class NickLimitLen : public engine::Cloneable<NickLimitLen, engine::Behaviour> {
 public:
  int MessageInputMaxLength = 21;
  /// The field; found on the same object when the behaviour first runs.
  engine::ComponentHandle<engine::InputField> inputCmp;

  void Start() override;
  void OnDestroy() override;
  std::string TypeName() const override { return "NickLimitLen"; }

  void OnValueChanged(const std::string& str);

 private:
  engine::UIEvent<const std::string&>::Token m_token = 0;
  engine::ComponentHandle<engine::InputField> m_listening;
};

}  // namespace ferrox::account
