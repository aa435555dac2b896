/*
 * Carries a shot from the shooter's client to the other players and brings a kill back. Start
 * hooks the rayshooter's callback, so OnShot sends the rays to the other clients, where OnShotSeen
 * draws them, and sends a summed hit to the owner of each struck copy. OnHit applies that damage
 * there and, on a death, tells all clients; OnKill then credits the kill on the killer's own role.
 * LateUpdate finds the remaining actions by comparing the weapon's state with what it saw on the
 * previous frame.
 */
#include "client/combat/combat_net.h"

#include "client/combat/firearm.h"
#include "client/combat/playercontroller.h"
#include "client/combat/rayshooter.h"
#include "client/combat/weapon_rig.h"
#include "client/combat/weaponinventory.h"
#include "client/session/machine_net_object_proxy.h"
#include "engine/audio/audio_source.h"
#include "engine/scene/scene.h"
#include "fsm/runtime.h"
#include "fsm/variable.h"
#include "roomnet/network_session.h"
#include "roomnet/network_view.h"

namespace ferrox::combat {

namespace {

using roomnet::TargetGroup;

// The role a hit object belongs to: the nearest CombatNet up its parents.
CombatNet* RoleOf(engine::GameObject* o) {
  // The walk begins at the object itself, so a role hit on its root is found too; a null object
  // falls straight through to the null return.
  for (; o; o = o->parent())
    if (auto* c = o->GetComponent<CombatNet>()) return c;
  return nullptr;
}

// Adds to an existing Int variable. One that is missing or of another kind is set afresh as an Int
// starting at `by`, so the first kill leaves 1.
void AddToInt(fsm::VariableSet& globals, const char* name, int by) {
  fsm::Variable* v = globals.Find(name);
  if (v && v->kind == fsm::VarKind::Int) {
    if (const int* now = v->As<int>()) {
      v->value = *now + by;
      return;
    }
  }
  fsm::Variable fresh;
  fresh.name = name;
  fresh.kind = fsm::VarKind::Int;
  fresh.value = by;
  globals.Set(std::move(fresh));
}

}  // namespace

// A clone must point at its own ray shooter, not the template's, and starts with no hit history,
// so the first hit from each shooter counts.
void CombatNet::OnCloned(const engine::CloneMap& map) {
  rayfirer = map.Map(rayfirer);
  onShotReport = nullptr;
  appliedSeq_.clear();
}

roomnet::NetworkView* CombatNet::View() const { return GetComponent<roomnet::NetworkView>(); }

bool CombatNet::isMine() const {
  auto* v = View();
  return v && v->isMine();
}

session::MachineNetObjectProxy* CombatNet::Bridge() const { return GetComponent<session::MachineNetObjectProxy>(); }

// Calls may arrive in the frame the copy is spawned, before it starts.
void CombatNet::Awake() {
  auto* bridge = Bridge();
  if (!bridge) return;
  // The listeners hold a handle instead of `this`: a call that arrives after the component is gone
  // finds null and is dropped.
  const engine::ComponentHandle<CombatNet> self(this);
  bridge->Listen("combatShot", [self](const engine::ParamArr& a, const roomnet::MessageInfo&) {
    if (auto* c = self.Get()) c->OnShotSeen(a);
  });
  bridge->Listen("combatAct", [self](const engine::ParamArr& a, const roomnet::MessageInfo&) {
    if (auto* c = self.Get(); c && a.size() >= 2) {
      c->lastAction = a[0].AsString();
      c->lastWeapon = a[1].AsString();
      c->gameObject().BroadcastMessage("netAction", a, engine::SendMessageOptions::DontRequireReceiver);
    }
  });
  bridge->Listen("combatHit", [self](const engine::ParamArr& a, const roomnet::MessageInfo& i) {
    if (auto* c = self.Get()) c->OnHit(a, i);
  });
  bridge->Listen("combatKill", [self](const engine::ParamArr& a, const roomnet::MessageInfo&) {
    if (auto* c = self.Get()) c->OnKill(a);
  });
}

// Records only who struck and when; the damage itself arrives separately. Actor 0 means nobody, so
// it never overwrites an earlier hit.
void CombatNet::HitBy(int actor) {
  if (!isMine() || actor == 0) return;
  lastHitBy = actor;
  lastHitAt = engine().time().time;
}

void CombatNet::Start() {
  if (auto* view = View(); view && view->session())
    for (auto h : sharedTemplates)
      if (auto* t = h.Get()) view->session()->AddSpawnTemplate(t->name(), *t);
  if (!isMine()) return;
  const engine::ComponentHandle<CombatNet> self(this);
  if (auto* o = rayfirer.Get())
    if (auto* r = o->GetComponent<rayshooter>())
      r->onShot = [self](const rayshooter& s, bool melee) {
        if (auto* c = self.Get()) c->OnShot(s, melee);
      };
}

void CombatNet::OnDestroy() {
  if (auto* o = rayfirer.Get())
    if (auto* r = o->GetComponent<rayshooter>()) r->onShot = nullptr;
}

void CombatNet::OnShot(const rayshooter& shooter, bool melee) {
  auto* view = View();
  if (!view || !view->isMine()) return;
  // Numbers start at 1 because the receiver's record for an unknown shooter starts at 0 and only a
  // higher number is applied.
  const int seq = ++shotSeq_;
  lastShotMelee_ = melee;
  if (!melee) ++shotsFired;
  ShotReport report;
  report.melee = melee;
  report.from = shooter.transform().position();
  if (auto* m = shooter.muzzle.Get()) report.from = m->transform().position();
  // Each hit copy's player hears once per shot what all its rays dealt.
  std::map<CombatNet*, float> dealt;
  for (const auto& ray : shooter.lastShot()) {
    report.ends.push_back(ray.end);
    // Adds up per victim: three rays of 20 into the same copy become a single hit of 60. Objects
    // without a role, and this client's own role, are left out.
    if (ray.hit)
      if (auto* victim = RoleOf(ray.object.Get()); victim && victim != this && !victim->isMine())
        dealt[victim] += ray.amount;
  }
  // Counts the shot once, however many players it struck.
  if (!dealt.empty()) ++hitsDealt;
  auto* bridge = Bridge();
  if (!bridge) return;
  // The weapon in hand, so the copies play its shot.
  if (auto* inv = GetComponent<weaponinventory>(); inv && inv->currentweapon.Get())
    report.weapon = inv->currentweapon.Get()->name();
  // hitActors and hitAmounts run in parallel: entry i of one belongs to entry i of the other, so
  // both must be filled together.
  engine::Value::Array ends(report.ends.begin(), report.ends.end()), hitActors, hitAmounts;
  for (const auto& [victim, amount] : dealt)
    if (auto* v = victim->View()) {
      report.hits.emplace_back(v->ownerActor(), amount);
      hitActors.emplace_back(v->ownerActor());
      hitAmounts.emplace_back(amount);
    }
  // Tracers for the others: where the rays start and end; and whom it struck.
  bridge->SendObjectValues(TargetGroup::Others, "combatShot",
                           {engine::Value(melee), engine::Value(report.from), engine::Value(ends),
                            engine::Value(report.weapon), engine::Value(hitActors), engine::Value(hitAmounts)});
  // The hit goes through the victim's own bridge, so it reaches the CombatNet of that role on its
  // owner's client. All victims of one shot share its number, which is enough because each keeps
  // its own record.
  for (const auto& [victim, amount] : dealt)
    if (auto* v = victim->View(); v && victim->Bridge())
      victim->Bridge()->SendObjectValuesTo(v->ownerActor(), "combatHit", {engine::Value(amount), engine::Value(seq)});
  if (onShotReport) onShotReport(*this, report);
}

void CombatNet::OnShotSeen(const engine::ParamArr& a) {
  if (a.size() < 3) return;
  ++shotsSeen;
  // Must be read before lastAction is overwritten below; otherwise a firearm's melee would play
  // twice, once for the action and once for the strike.
  const bool announced = lastAction == "melee";  // a firearm's melee is told before its strike
  lastAction = "fire";
  if (a.size() >= 4) lastWeapon = a[3].AsString();
  // A strike plays as the weapon's melee (the shovel's swing), a shot as its fire.
  if (!a[0].AsBool() || !announced)
    gameObject().BroadcastMessage("netAction",
                                  {engine::Value(a[0].AsBool() ? "melee" : "fire"), engine::Value(lastWeapon)},
                                  engine::SendMessageOptions::DontRequireReceiver);
  const engine::Vec3 from = a[1].AsVec3();
  // Rebuilds the shot from the arguments for the callback. Hits are taken only when both arrays
  // are present and equally long, since they are paired by index.
  if (onShotReport) {
    ShotReport report{a[0].AsBool(), from, {}, lastWeapon, {}};
    for (const engine::Value& e : a[2].AsArray()) report.ends.push_back(e.AsVec3());
    if (a.size() >= 6 && a[4].AsArray().size() == a[5].AsArray().size())
      for (std::size_t i = 0; i < a[4].AsArray().size(); ++i)
        report.hits.emplace_back(int(a[4].AsArray()[i].AsInt()), a[5].AsArray()[i].AsFloat());
    onShotReport(*this, report);
  }
  if (a[0].AsBool()) return;  // a melee strike: no report, no tracer
  if (shotSound) engine::AudioSource::PlayClipAtPoint(shotSound, from);
  auto* line = tracer.Get();
  if (!line) return;
  for (const engine::Value& e : a[2].AsArray()) {
    const engine::Vec3 along = e.AsVec3() - from;
    const float len = glm::length(along);
    // A ray with almost no length has no direction to normalise, so it gets no streak.
    if (len < 1e-4f) continue;
    engine::GameObject& streak = engine::Instantiate(*line, from, engine::math::LookRotation(along / len));
    // The streak is stretched along its forward axis to the ray's length: a ray of 12 units gets a
    // z scale of 12.
    streak.transform().SetLocalScale({1, 1, len});
    streak.SetActive(true);
    engine::Destroy(streak, tracerLifetime);
  }
}

void CombatNet::OnHit(const engine::ParamArr& a, const roomnet::MessageInfo& info) {
  auto* view = View();
  if (!view || !view->isMine() || a.size() < 2) return;
  const int seq = a[1].AsInt();
  // A new shooter's entry starts at 0, so shot 1 passes. After shot 5 has been applied, 4 and 5
  // are dropped while 7 is taken; gaps are normal, as shots that miss this player use up numbers
  // too.
  int& last = appliedSeq_[info.senderActor];
  if (seq <= last) return;  // already applied
  last = seq;
  auto* pc = GetComponent<playercontroller>();
  if (!pc) return;
  // Taken before the damage, so that only the hit that takes hitpoints from above zero to zero or
  // below announces a kill; hits on a dead player do not.
  const bool alive = pc->hitpoints > 0;
  pc->Damage(a[0].AsFloat());
  ++hitsApplied;
  lastHitBy = info.senderActor;
  lastHitAt = engine().time().time;
  if (alive && pc->hitpoints <= 0)
    if (auto* bridge = Bridge())
      bridge->SendObjectValues(TargetGroup::All, "combatKill", {engine::Value(info.senderActor)});
}

void CombatNet::OnKill(const engine::ParamArr& a) {
  auto* view = View();
  if (a.empty() || !view || !view->session() || !view->session()->client()) return;
  // The kill is sent to all clients, and just the one whose actor number matches the dealer goes
  // on.
  if (a[0].AsInt() != view->session()->client()->actorNumber()) return;
  // The killer is this client's player: count it on the own role.
  for (auto* c : scene().FindObjectsOfType<CombatNet>())
    if (c->isMine()) {
      c->CreditKill();
      return;
    }
}

void CombatNet::CreditKill() {
  ++kills;
  if (lastShotMelee_) ++meleeKills;
  auto& globals = fsm::Runtime::Instance().Globals();
  AddToInt(globals, kMatchKills, 1);
  AddToInt(globals, kRoundKills, 1);
}

void CombatNet::Announce(const char* action, const std::string& weapon) {
  if (auto* bridge = Bridge())
    bridge->SendObjectValues(TargetGroup::Others, "combatAct", {engine::Value(action), engine::Value(weapon)});
}

// Announces changes, not states: a reload lasting many frames is told once, on the first frame it
// is seen. The seen values must be stored after the comparisons, at the end.
void CombatNet::LateUpdate() {
  if (!isMine()) return;
  auto* inv = GetComponent<weaponinventory>();
  if (!inv) return;
  engine::GameObject* weapon = inv->currentweapon.Get();
  const std::string name = weapon ? weapon->name() : "";
  if (inv->currentweapon != seenWeapon_) {
    if (seenWeapon_ || weapon) Announce("switch", name);
    seenWeapon_ = inv->currentweapon;
    // Forgets the old magazine: going from a launcher with 5 rounds to one with 1 would otherwise
    // look like a shot.
    seenMagazine_ = -1;
  }
  auto* gun = weapon ? weapon->GetComponent<firearm>() : nullptr;
  const bool reloading = gun && gun->isreloading;
  const bool melee = gun && gun->meleeweapon.Get() && gun->meleeweapon.Get()->activeSelf();
  const bool thrown = gun && gun->grenadethrower.Get() && gun->grenadethrower.Get()->activeSelf();
  if (reloading && !seenReloading_) Announce("reload", name);
  if (melee && !seenMelee_) Announce("melee", name);
  if (thrown && !seenThrow_) Announce("throw", name);
  // A launcher's shot has no rays to report: tell it by its magazine.
  if (gun && gun->rules().spread == FirearmRules::Spread::None && seenMagazine_ >= 0 &&
      gun->currentammo < seenMagazine_)
    Announce("fire", name);
  seenReloading_ = reloading;
  seenMelee_ = melee;
  seenThrow_ = thrown;
  // With no firearm in hand the count goes back to -1, which turns off the magazine check until a
  // firearm has been seen for one frame.
  seenMagazine_ = gun ? gun->currentammo : -1;
}

}  // namespace ferrox::combat
