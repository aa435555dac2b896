#include "client/account/nick_limit_len.h"

#include "client/account/nick_rules.h"
#include "client/account/words/utf.h"
#include "client/core/debug_tool.h"
#include "engine/scene/game_object.h"

namespace ferrox::account {

void NickLimitLen::Start() {
  if (!inputCmp.Get()) inputCmp = engine::ComponentHandle<engine::InputField>(GetComponent<engine::InputField>());
  engine::InputField* field = inputCmp.Get();
  if (!field) {
    DebugTool::Error("NickLimitLen on \"" + gameObject().Path() + "\" has no input field to limit");
    return;
  }
  m_listening = inputCmp;
  m_token = field->onValueChanged.AddListener([this](const std::string& s) { OnValueChanged(s); });
}

void NickLimitLen::OnDestroy() {
  if (engine::InputField* field = m_listening.Get()) field->onValueChanged.RemoveListener(m_token);
}

void NickLimitLen::OnValueChanged(const std::string& str) {
  engine::InputField* field = inputCmp.Get();
  if (!field) return;
  // Setting the text notifies again, so this may run nested inside itself; every
  // run stops as soon as the text fits, so the final text is the same.
  while (field->text().size() > static_cast<std::size_t>(std::max(0, MessageInputMaxLength))) {
    std::string shorter;
    if (auto u16 = TryUtf8ToUtf16(field->text())) {
      PopLastCodeUnit(*u16);
      shorter = Utf16ToUtf8(*u16);
    } else {
      shorter = field->text();  // not UTF-8: bytes are all there is to trim
      shorter.pop_back();
    }
    field->SetText(shorter);
    DebugTool::Log("当前字符：" + std::to_string(field->text().size()) + " 内容：" + str);
  }
}

}  // namespace ferrox::account
