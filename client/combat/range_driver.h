#pragma once
// RangeDriver: presses the practice range's touch controls on a timetable, as
// a finger would (pointer events on the stick and the buttons), and prints
// what the player's body does: a line per step and a status line every
// `reportEvery` seconds with position, movement mode and hit points.
//
// Steps (scene data, times in seconds since the scene started):
//   {"at": 1, "stick": [0, 1]}        deflect the stick (x right, y forward); [0, 0] lets go
//   {"at": 2, "press": "Fire2"}       hold a button ... {"at": 3, "release": "Fire2"}
//   {"at": 4, "tap": "Crouch"}        press and let go
//   {"at": 5, "look": [10, 0]}        drag the look area by so many pixels
//   {"at": 9, "damage": 300}          the player is hit ("Damage")
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/scene/behaviour.h"

namespace ferrox::combat {

class RangeDriver : public engine::Cloneable<RangeDriver, engine::Behaviour> {
 public:
  struct Step {
    float at = 0;
    std::string action;  // stick, press, release, tap, look, damage
    std::string button;
    engine::Vec2 value{0, 0};
  };
  std::vector<Step> steps;
  engine::GameObjectHandle player;
  engine::GameObjectHandle controls;  // the touch controls' root ("TouchControls")
  float reportEvery = 0.5f;
  bool print = true;  // to standard output

  /// The lines printed so far (also when `print` is off).
  const std::vector<std::string>& lines() const { return lines_; }

  void Update() override;

 private:
  void Run(const Step& s);
  void Report(const char* what);
  void Say(std::string line);

  std::size_t next_ = 0;
  float next_report_ = 0;
  engine::Vec2 stick_{0, 0};
  std::vector<std::string> lines_;
};

}  // namespace ferrox::combat
