#include "client/account/set_player_name.h"

#include "client/account/player_info_proxy.h"
#include "client/account/sensitive_words_filter.h"
#include "engine/scene/game_object.h"
#include "engine/ui/text.h"

namespace ferrox::account {

void SetPlayerName::OnEnable() {
  // The answer may come after the label is gone: hold it by handle.
  engine::ComponentHandle<SetPlayerName> self(this);
  auto showUid = [self] {
    if (SetPlayerName* s = self.Get()) s->ShowUid();
  };
  SensitiveWordsFilter::instance().CheckSensitiveWords(
      PlayerInfoProxy::instance().nick, showUid, [] {}, showUid);
}

void SetPlayerName::ShowUid() {
  if (auto* text = GetComponent<engine::Text>()) text->SetText(std::to_string(PlayerInfoProxy::instance().uid));
}

}  // namespace ferrox::account
