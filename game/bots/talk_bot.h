#pragma once
// TalkBot — a bot's thumb on the talk button of a match: it holds the button
// `talkSeconds` whenever it has something to say, which is every
// `pauseSeconds` after that, through the same pointer a touch would use.
// Players take turns by actor number so bots do not all talk at once.
// Another brain with something to say (an enemy called out) asks through
// CallOut rather than pressing the button itself, so one thumb owns it.
#include <string>

#include "engine/scene/behaviour.h"
#include "engine/scene/component.h"

namespace ferrox::bots {

class TalkBot : public engine::Cloneable<TalkBot, engine::Behaviour> {
 public:
  std::string button = "Canvas/TalkButton";
  float talkSeconds = 1.5f;
  float pauseSeconds = 4.0f;

  /// Holds the button now for at least `seconds` (a press already held is
  /// kept that long); the usual turns go on after the release.
  void CallOut(float seconds);
  bool holding() const { return holding_; }

  void Update() override;
  void OnDisable() override;

 private:
  bool holding_ = false;
  double next_ = -1;  // when the next press or release is due; -1 until the player has a seat
};

}  // namespace ferrox::bots
