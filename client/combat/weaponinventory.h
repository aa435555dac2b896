#pragma once
// weaponinventory: the weapons the player carries, on the player's root.
// Exactly one weapon object is active at a time. Switching sends "doRetract"
// to the weapon being put away, waits `switchtime` for its hide animation,
// deactivates it and activates the next; a weapon's first activation starts
// it (it readies itself), later ones deliver "doNormal". The weapons keep
// the displayed magazine count, the switch-allowed flag and the grenade
// state here; the inventory keeps one stored reserve per weapon for the
// label "magazine / reserve" (−1: a weapon without ammunition, empty label).
#include <string>
#include <vector>

#include "engine/routine/routine.h"
#include "engine/scene/behaviour.h"
#include "engine/ui/text.h"

namespace ferrox::combat {

class weaponinventory : public engine::Cloneable<weaponinventory, engine::Behaviour> {
 public:
  /// While set (the body is on a ladder) the current weapon's object is inactive.
  bool hideweapons = false;
  engine::GameObjectHandle currentweapon;
  std::vector<engine::GameObjectHandle> weapons;  ///< in switching order
  int selectedweapon = 0;
  bool canswitch = true;    ///< switch-allowed; cleared by a weapon while it reloads
  float switchtime = 0.5f;  ///< time the put-away animation is given
  int currentammo = 0;      ///< magazine count the current weapon displays
  int grenade = 3;
  /// Scene-load time of the last throw. Below −1 so the first throw is not
  /// held back by the one-second interval.
  float lastGrenadeThrow = -10;
  engine::ComponentHandle<engine::Text> ammotext;
  engine::GameObjectHandle crosshair;

  void showAIM(bool show);
  /// Adds to the current weapon's stored reserve (the store is created on
  /// first use, zero for every weapon).
  void InitCurrentWeaponAmmo(int amount);
  /// Sets the current weapon's stored reserve.
  void UpdateCurrentWeaponAmmo(int amount);
  /// The stored reserve of weapon `index` (0 before the store exists).
  int StoredAmmo(int index) const;
  /// Starts putting the current weapon away for weapon `index`. Refused
  /// (false) while switching is not allowed, during another switch, for an
  /// unknown index or the weapon already selected.
  bool SelectWeapon(int index);
  bool NextWeapon();
  bool switching() const { return switching_; }
  /// Ammunition picked up for weapon `index`: adds to its stored reserve and
  /// hands the new reserve to the weapon with "pickAmmo" (at once when it is
  /// out and readied, else when it next is). Refused for a weapon without
  /// ammunition (stored −1), an unknown index or a non-positive amount.
  bool PickAmmo(int index, int amount);
  /// The label text: "magazine / reserve", or empty for a weapon without ammunition.
  std::string AmmoLabel() const;

  void Start() override;
  void Update() override;
  void LateUpdate() override;
  void OnCloned(const engine::CloneMap& map) override;

 private:
  void EnsureStore();
  void Activate(int index);
  void Show(engine::GameObject& weapon);
  void DeliverPicked();
  engine::Routine SwitchAfter(int index, float delay);

  std::vector<int> stored_;      // empty until first use
  std::vector<char> pending_;    // a pick-up the weapon has not been told of
  std::vector<char> activated_;  // activated at least once (it started itself)
  bool switching_ = false;
};

}  // namespace ferrox::combat
