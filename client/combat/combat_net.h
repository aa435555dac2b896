#pragma once
// CombatNet: combat across the room, on every role object beside its
// NetworkView and its per-object machine bridge, whose "rpc_d" calls carry
// all of it (so the role's machines hear each event too). On the role this client owns it tells the others about each
// shot (its rays, so their copies draw the tracers), reload, melee, throw
// and weapon switch; a shot that hits another player's copy is sent to that
// player, whose own client applies it. On the role's owner it applies each
// hit once (a resent or replayed hit is dropped by its sequence number) and,
// when the hit is fatal, announces the kill; the client of the player who
// dealt it counts the kill in the match result's variables. Copies carry no
// player body, so blasts, which every client plays, harm each client's own
// player only.
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/scene/behaviour.h"

namespace roomnet {
class NetworkView;
struct MessageInfo;
}  // namespace roomnet

namespace ferrox::session {
class MachineNetObjectProxy;
}

namespace ferrox::combat {

class rayshooter;
class weaponinventory;

class CombatNet : public engine::Cloneable<CombatNet, engine::Behaviour> {
 public:
  /// Own role: the object carrying its ray shooter.
  engine::GameObjectHandle rayfirer;
  /// Copies: the tracer drawn along each ray of another player's shot.
  engine::GameObjectHandle tracer;
  float tracerLifetime = 0.05f;
  /// Copies: played where another player's shot starts (none when unset).
  engine::AudioClipPtr shotSound;
  /// Templates every player must be able to spawn from the room (grenade,
  /// rocket, explosion, wrecked barrel): registered with the room session
  /// by every role, own or copy, so all clients know them by name.
  std::vector<engine::GameObjectHandle> sharedTemplates;

  // What this client saw (read by tests, bots and the benchmark).
  int kills = 0;           ///< own role: kills credited to this player
  int meleeKills = 0;      ///< own role: of those, kills whose last own strike was a melee one
  int shotsFired = 0;      ///< own role: firearm shots (a melee strike is none)
  int hitsDealt = 0;       ///< own role: shots and strikes that hit another player's copy
  int shotsSeen = 0;       ///< copy: shots of its player drawn here
  int hitsApplied = 0;     ///< own role: hits applied to this player
  std::string lastAction;  ///< copy: the last action heard ("reload", "melee", "throw", "switch", "fire")
  std::string lastWeapon;  ///< copy: the weapon it was done with
  int lastHitBy = 0;       ///< own role: actor whose hit was applied last (0: none)
  double lastHitAt = -1;   ///< own role: game time of that hit, seconds

  /// The machine variables a kill is counted in.
  static constexpr const char* kMatchKills = "击杀人数";
  static constexpr const char* kRoundKills = "killcountRound";

  /// A shot as this client knows it: on the own role as it is fired, on a
  /// copy as its owner's report arrives (the same values either way).
  struct ShotReport {
    bool melee = false;
    engine::Vec3 from{0};
    std::vector<engine::Vec3> ends;  ///< where each ray stopped
    std::string weapon;
    std::vector<std::pair<int, float>> hits;  ///< players struck (actor) and what the shot dealt each
  };
  /// Told of each shot of this role (e.g. by a match recorder); not cloned.
  std::function<void(const CombatNet&, const ShotReport&)> onShotReport;

  bool isMine() const;
  /// Own role: a hit by `actor` that came by another way than a shot (a blast).
  void HitBy(int actor);
  void Awake() override;
  void Start() override;
  void LateUpdate() override;
  void OnDestroy() override;
  void OnCloned(const engine::CloneMap& map) override;

 private:
  roomnet::NetworkView* View() const;
  session::MachineNetObjectProxy* Bridge() const;
  void OnShot(const rayshooter& shooter, bool melee);
  void OnShotSeen(const engine::ParamArr& args);
  void OnHit(const engine::ParamArr& args, const roomnet::MessageInfo& info);
  void OnKill(const engine::ParamArr& args);
  void Announce(const char* action, const std::string& weapon);
  void CreditKill();

  int shotSeq_ = 0;
  bool lastShotMelee_ = false;
  std::map<int, int> appliedSeq_;  // shooter actor → last applied shot
  // The own weapon's state at the last look, to tell what changed.
  engine::GameObjectHandle seenWeapon_;
  bool seenReloading_ = false, seenMelee_ = false, seenThrow_ = false;
  int seenMagazine_ = -1;
};

}  // namespace ferrox::combat
