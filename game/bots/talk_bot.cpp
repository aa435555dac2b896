/*
 * Presses and releases the talk button on a timer. Update and CallOut share holding_ and next_:
 * the first flips the button when next_ is due, the second presses early or pushes the release
 * back.
 */
#include "game/bots/talk_bot.h"

#include <algorithm>

#include "client/session/room_connection.h"
#include "engine/runtime/engine.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"
#include "engine/ui/pointer.h"

namespace ferrox::bots {

void TalkBot::Update() {
  engine::Engine& e = gameObject().scene().engine();
  const double now = e.time().unscaledTime;
  if (next_ < 0) {
    auto* conn = session::RoomConnection::For(e);
    const int actor = conn ? conn->client().actorNumber() : 0;
    if (actor == 0) return;
    // Actor 1 starts after 2.3 s, actor 3 after 4.9 s and actor 4, whose remainder is 0, after 1
    // s.
    next_ = now + 1.0 + 1.3 * (actor % 4);
    return;
  }
  if (now < next_) return;
  engine::GameObject* b = gameObject().scene().Find(button);
  // next_ stays as it is, so a missing button is looked for again on the next Update.
  if (!b) return;
  holding_ = !holding_;
  if (holding_)
    engine::Pointer::Press(*b);
  else
    engine::Pointer::Release(*b);
  next_ = now + (holding_ ? talkSeconds : pauseSeconds);
}

void TalkBot::CallOut(float seconds) {
  const double now = gameObject().scene().engine().time().unscaledTime;
  if (!holding_) {
    engine::GameObject* b = gameObject().scene().Find(button);
    if (!b) return;
    engine::Pointer::Press(*b);
    holding_ = true;
    next_ = now + seconds;
    return;
  }
  // The later time wins, so a short call never cuts a longer hold.
  next_ = std::max(next_, now + seconds);
}

// Without this release the button would stay pressed after the bot is disabled.
void TalkBot::OnDisable() {
  if (!holding_) return;
  if (engine::GameObject* b = gameObject().scene().Find(button)) engine::Pointer::Release(*b);
  holding_ = false;
}

}  // namespace ferrox::bots
