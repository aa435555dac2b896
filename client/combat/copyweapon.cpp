/*
 * Listens for the role's broadcast of an action and its weapon, and plays the matching animation
 * and sound on the one child whose name is that weapon's.
 */
#include "client/combat/copyweapon.h"

#include "engine/scene/game_object.h"

namespace ferrox::combat {

void copyweapon::Awake() {
  RegisterMessage("netAction", [this](const engine::ParamArr& a) {
    if (a.size() >= 2 && a[1].AsString() == gameObject().name()) Play(a[0].AsString());
  });
}

void copyweapon::Play(const std::string& action) {
  struct Look {
    const char* action;
    engine::AnimationClipPtr copyweapon::*anim;
    engine::AudioClipPtr copyweapon::*sound;
  };
  // Each row ties an action to the members holding its clip and sound, so a new action needs one
  // row.
  static constexpr Look kLooks[] = {
      {"fire", &copyweapon::fireAnim, &copyweapon::fireSound},
      {"reload", &copyweapon::reloadAnim, &copyweapon::reloadSound},
      {"melee", &copyweapon::meleeAnim, &copyweapon::meleeSound},
      {"throw", &copyweapon::throwAnim, &copyweapon::throwSound},
      {"switch", &copyweapon::readyAnim, &copyweapon::readySound},
  };
  for (const Look& l : kLooks) {
    if (action != l.action) continue;
    // Clip and sound are checked separately, so either may be unset.
    if (auto* a = GetComponent<engine::Animation>(); a && this->*l.anim) a->Play(this->*l.anim);
    if (auto* s = GetComponent<engine::AudioSource>(); s && this->*l.sound) s->PlayOneShot(this->*l.sound);
    return;
  }
}

}  // namespace ferrox::combat
