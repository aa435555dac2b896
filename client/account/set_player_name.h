#pragma once
// On a name label: each time the label is shown, the player's nickname goes
// to the word check; a sensitive (or unverifiable, busy) nickname is replaced
// on the label by the player's numeric id.

#include <memory>
#include <string>

#include "engine/scene/behaviour.h"

namespace ferrox::account {

class SetPlayerName : public engine::Cloneable<SetPlayerName, engine::Behaviour> {
 public:
  void OnEnable() override;
  std::string TypeName() const override { return "SetPlayerName"; }

 private:
  void ShowUid();
};

}  // namespace ferrox::account
