/*
 * Keeps the list of carried weapons, the stored ammunition of each and the one in hand. A switch
 * retracts the old weapon, waits, then activates the new one; picked ammunition is stored at once
 * but reported only when its weapon is out and ready. The arrays run parallel to the weapon list
 * and are indexed by selectedweapon. LateUpdate applies the hide flag and refreshes the label
 * after the frame's changes.
 */
#include "client/combat/weaponinventory.h"

#include "engine/input/input.h"
#include "engine/scene/game_object.h"

namespace ferrox::combat {

namespace {
constexpr auto kQuiet = engine::SendMessageOptions::DontRequireReceiver;
}

void weaponinventory::OnCloned(const engine::CloneMap& map) {
  currentweapon = map.Map(currentweapon);
  for (auto& w : weapons) w = map.Map(w);
  crosshair = map.Map(crosshair);
  if (auto* t = ammotext.Get()) ammotext = map.Map(t);
}

// Only ever grows the arrays, so amounts already stored survive. At least one slot exists, which
// lets a rig with an empty weapon list keep ammunition under index 0.
void weaponinventory::EnsureStore() {
  const std::size_t n = std::max<std::size_t>(weapons.size(), 1);
  if (stored_.size() < n) {
    stored_.resize(n, 0);
    pending_.resize(n, 0);
  }
  if (activated_.size() < n) activated_.resize(n, 0);
}

void weaponinventory::showAIM(bool show) {
  if (auto* c = crosshair.Get())
    if (c->activeSelf() != show) c->SetActive(show);
}

void weaponinventory::InitCurrentWeaponAmmo(int amount) {
  EnsureStore();
  // Adds to the slot, where UpdateCurrentWeaponAmmo overwrites it. With 30 already stored, an
  // amount of 90 makes 120.
  if (selectedweapon >= 0 && selectedweapon < static_cast<int>(stored_.size())) stored_[selectedweapon] += amount;
}

void weaponinventory::UpdateCurrentWeaponAmmo(int amount) {
  EnsureStore();
  if (selectedweapon >= 0 && selectedweapon < static_cast<int>(stored_.size())) stored_[selectedweapon] = amount;
}

int weaponinventory::StoredAmmo(int index) const {
  return index >= 0 && index < static_cast<int>(stored_.size()) ? stored_[index] : 0;
}

std::string weaponinventory::AmmoLabel() const {
  const int reserve = StoredAmmo(selectedweapon);
  if (reserve == -1) return {};
  return std::to_string(currentammo) + " / " + std::to_string(reserve);
}

void weaponinventory::Start() {
  EnsureStore();
  if (weapons.empty()) return;  // a rig that only hides its one weapon
  if (selectedweapon < 0 || selectedweapon >= static_cast<int>(weapons.size())) selectedweapon = 0;
  for (int i = 0; i < static_cast<int>(weapons.size()); ++i)
    if (i != selectedweapon)
      if (auto* w = weapons[i].Get()) w->SetActive(false);
  Activate(selectedweapon);
}

void weaponinventory::Activate(int index) {
  // The selection is set before the weapon is activated, because a weapon readying itself writes
  // its ammunition to the selected slot. The index is not checked here; callers pass one within
  // the list.
  selectedweapon = index;
  currentweapon = weapons[index];
  auto* w = currentweapon.Get();
  if (!w || hideweapons) return;  // shown when the flag drops
  Show(*w);
}

void weaponinventory::Show(engine::GameObject& weapon) {
  const bool wasActive = weapon.activeSelf();
  if (!wasActive) weapon.SetActive(true);
  EnsureStore();
  char& seen = activated_[selectedweapon];
  // The first activation wakes and starts the weapon, which readies itself.
  if (seen) {
    if (!wasActive) weapon.BroadcastMessage("doNormal", {}, kQuiet);
  } else {
    seen = 1;
  }
}

bool weaponinventory::SelectWeapon(int index) {
  if (!canswitch || switching_ || index < 0 || index >= static_cast<int>(weapons.size()) || index == selectedweapon)
    return false;
  auto* old = currentweapon.Get();
  // With no old weapon on show there is nothing to retract, so the change happens at once, without
  // the delay.
  if (!old || !old->activeInHierarchy()) {
    if (old) old->SetActive(false);
    Activate(index);
    return true;
  }
  old->BroadcastMessage("doRetract", {}, kQuiet);
  switching_ = true;
  StartCoroutine(SwitchAfter(index, switchtime));
  return true;
}

bool weaponinventory::NextWeapon() {
  if (weapons.size() < 2) return false;
  // Wraps round at the end: with three weapons, 2 is followed by 0.
  return SelectWeapon((selectedweapon + 1) % static_cast<int>(weapons.size()));
}

engine::Routine weaponinventory::SwitchAfter(int index, float delay) {
  co_await engine::WaitSeconds(delay);
  // No wait separates these steps, so LateUpdate cannot run between them and wake the old weapon
  // again once switching_ is cleared.
  if (auto* old = currentweapon.Get()) old->SetActive(false);
  switching_ = false;
  Activate(index);
}

bool weaponinventory::PickAmmo(int index, int amount) {
  EnsureStore();
  // A slot holding −1 marks a weapon without ammunition; adding to it would destroy the mark, so
  // the pickup is refused.
  if (amount <= 0 || index < 0 || index >= static_cast<int>(weapons.size()) || stored_[index] == -1) return false;
  stored_[index] += amount;
  pending_[index] = 1;
  DeliverPicked();
  return true;
}

void weaponinventory::DeliverPicked() {
  if (selectedweapon < 0 || selectedweapon >= static_cast<int>(pending_.size()) || !pending_[selectedweapon]) return;
  auto* w = currentweapon.Get();
  // A weapon that has not readied yet would add its own reserve on top when
  // it does; it is told once it has.
  if (!w || !w->activeInHierarchy() || switching_ || !activated_[selectedweapon]) return;
  // The message carries the whole stored total, not the increment, so several pickups made while
  // the weapon was away are settled by one delivery.
  pending_[selectedweapon] = 0;
  w->BroadcastMessage("pickAmmo", engine::ParamArr{engine::Value(stored_[selectedweapon])}, kQuiet);
}

void weaponinventory::Update() {
  if (engine::Input::GetButtonDown("SwitchWeapon")) NextWeapon();
  DeliverPicked();
}

void weaponinventory::LateUpdate() {
  if (auto* w = currentweapon.Get()) {
    if (hideweapons && w->activeSelf()) {
      // The switching test keeps a weapon that is on its way out from being shown again. A rig
      // with an empty list skips Show, and so gets no "doNormal" when its weapon returns.
      w->SetActive(false);
    } else if (!hideweapons && !w->activeSelf() && !switching_) {
      if (weapons.empty())
        w->SetActive(true);
      else
        Show(*w);
    }
  }
  if (auto* label = ammotext.Get()) label->SetText(AmmoLabel());
}

}  // namespace ferrox::combat
