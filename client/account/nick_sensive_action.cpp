/*
 * Runs a label's text through the word check on entry and overwrites the label if sensitive words
 * are found.
 */
#include "client/account/nick_sensive_action.h"

#include "client/account/sensitive_words_filter.h"
#include "engine/scene/game_object.h"
#include "engine/ui/text.h"

namespace ferrox::account {

void NickSensiveAction::OnEnter() {
  if (!TextObj.IsSet()) return;
  engine::GameObject* obj = TextObj.Get().Get();
  engine::Text* text = obj ? obj->GetComponent<engine::Text>() : nullptr;
  if (!text) return;
  // The answer comes later, so the callback resolves a handle instead of keeping a raw pointer.
  engine::ComponentHandle<engine::Text> target(text);
  SensitiveWordsFilter::instance().CheckSensitiveWords(
      text->text(),
      [target] {
        if (engine::Text* t = target.Get()) t->SetText("hahaha");
      },
      [] {}, [] {});
}

}  // namespace ferrox::account
