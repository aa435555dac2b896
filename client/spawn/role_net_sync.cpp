/*
 * Carries a role between its owner's device and the others in the room. On the owner, LateUpdate
 * copies hit points and stance from the body into the role machine, and OnSerializeView writes the
 * transform. Elsewhere OnSerializeView fills the snapshot buffer, from which Update places the
 * role before copying the machine's variables back onto the body. The streaming steps wait for a
 * view id other than 0. A death starts in the owner's OnDestroy and reaches the other devices as
 * OnDied; DeadBody then times the removal of what was laid.
 */
#include "client/spawn/role_net_sync.h"

#include <algorithm>

#include "client/combat/playercontroller.h"
#include "client/session/net_names.h"
#include "client/spawn/dead_body_roll.h"
#include "client/session/room_connection.h"
#include "engine/physics/character_controller.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"
#include "fsm/fsm.h"
#include "roomnet/engine_value.h"
#include "roomnet/network_session.h"
#include "roomnet/room_client.h"

namespace ferrox::spawn {
namespace {

roomnet::RoomClient* ClientOf(const engine::GameObject& o) {
  session::RoomConnection* c = session::RoomConnection::For(o.scene().engine());
  return c ? &c->client() : nullptr;
}

}  // namespace

void RoleNetSync::Awake() {
  // Both components are looked up once; later code goes through the handles and skips the steps
  // that need a missing one.
  m_view = engine::ComponentHandle<roomnet::NetworkView>(gameObject().GetComponent<roomnet::NetworkView>());
  m_body = engine::ComponentHandle<combat::playercontroller>(gameObject().GetComponent<combat::playercontroller>());
  if (roomnet::NetworkView* v = m_view.Get())
    v->RegisterRpc(kDiedRpc, [this](const engine::ParamArr& a, const roomnet::MessageInfo& i) { OnDied(a, i); });
  else
    session::NetError("RoleNetSync on '" + gameObject().Path() +
                      "': no NetworkView on the object; nothing is streamed");
  // Snapshots left from before this spawn would take part in the interpolation, and one with a
  // later stamp would make Push refuse the new stream.
  RegisterMessage("OnNetworkInstantiate", [this](const engine::ParamArr&) {
    m_snapshots.Clear();
    ApplyOwnership();
  });
}

void RoleNetSync::OnEnable() { m_snapshots.Clear(); }

void RoleNetSync::OnCloned(const engine::CloneMap& map) { deadBody = map.Map(deadBody); }

bool RoleNetSync::isRemote() const {
  // Without a view id or a session the answer is false, so false does not mean that this device
  // owns the role.
  const roomnet::NetworkView* v = m_view.Get();
  return v && v->viewId() != 0 && v->session() && !v->isMine();
}

void RoleNetSync::ApplyOwnership() {
  roomnet::NetworkView* v = m_view.Get();
  if (!v) return;
  // Update compares this with the current id, so the walk below is repeated only when the id
  // changes.
  m_appliedFor = v->viewId();
  const bool remote = isRemote();
  auto apply = [&](const engine::GameObject& o) {
    for (const auto& c : o.components()) {
      engine::Behaviour* b = c->AsBehaviour();
      if (!b) continue;
      // Type names may carry their namespace ("engine::Camera").
      std::string type = c->TypeName();
      // "engine::Camera" is cut to "Camera", the form used in localOnly.
      if (auto colon = type.rfind("::"); colon != std::string::npos) type.erase(0, colon + 2);
      // Works both ways: a listed behaviour that was off comes back on when the role is ours.
      // Behaviours not listed keep their state.
      if (std::find(localOnly.begin(), localOnly.end(), type) != localOnly.end()) b->SetEnabled(!remote);
    }
  };
  // Covers the role and its children without recursing further, so a listed behaviour placed
  // deeper would not be switched.
  apply(gameObject());
  for (engine::GameObject* child : gameObject().children()) apply(*child);
}

void RoleNetSync::OnSerializeView(roomnet::ViewStream& stream, const roomnet::MessageInfo& info) {
  // Position goes first and rotation second; the reading half below takes them in the same order,
  // so change both together.
  if (stream.isWriting()) {
    stream.SendNext(transform().position());
    stream.SendNext(transform().rotation());
    return;
  }
  const engine::Value p = stream.ReceiveNext();
  const engine::Value r = stream.ReceiveNext();
  // Another player's data: a stream of the wrong shape is dropped, not guessed at.
  if (p.type() != engine::ValueType::Vec3 || r.type() != engine::ValueType::Quat) return;
  RoleState s{p.AsVec3(), r.AsQuat()};
  // A rotation close to zero length cannot be normalised. The whole snapshot is dropped, since the
  // next one will replace it anyway.
  if (!std::isfinite(s.position.x + s.position.y + s.position.z) || glm::length(s.rotation) < 1e-3f) return;
  s.rotation = glm::normalize(s.rotation);
  RoleState newest;
  // Sampling at the newest time with no extrapolation gives the newest state itself. After a jump
  // of, say, 8 m the buffer is emptied, so the new snapshot stands alone and is shown as it is.
  // The time test matters because a late snapshot, which Push would refuse, must not wipe the
  // newer ones first.
  if (m_snapshots.size() && m_snapshots.Sample(m_snapshots.newestTime(), 0, newest) &&
      glm::distance(newest.position, s.position) > teleportDistance && info.serverTimeMs > m_snapshots.newestTime())
    m_snapshots.Clear();
  m_snapshots.Push(info.serverTimeMs, s);
}

void RoleNetSync::Interpolate(std::int64_t serverNowMs) {
  RoleState s;
  const auto back = std::int64_t(interpolationBackTime * 1000);
  // With the default 0.1 s and a server time of 10000 ms, the state for 9900 ms is shown. Before
  // the first snapshot the role stays where it is.
  if (!m_snapshots.Sample(serverNowMs - back, std::int64_t(maxExtrapolation * 1000), s)) return;
  transform().SetPositionAndRotation(s.position, s.rotation);
}

fsm::Fsm* RoleNetSync::Machine() const {
  // An object may carry several machines; the first with the right name is taken.
  for (fsm::Fsm* f : gameObject().GetComponents<fsm::Fsm>())
    if (f->FsmName() == machineName) return f;
  return nullptr;
}

void RoleNetSync::MirrorToMachine() {
  combat::playercontroller* body = m_body.Get();
  fsm::Fsm* f = body ? Machine() : nullptr;
  if (!f) return;
  auto& vars = f->machine().Variables();
  // A variable that is missing or of another kind is left alone rather than overwritten with the
  // wrong type.
  if (fsm::Variable* hp = vars.Find("hitpoints"); hp && hp->kind == fsm::VarKind::Float) hp->value = body->hitpoints;
  if (fsm::Variable* st = vars.Find("stance"); st && st->kind == fsm::VarKind::Int) st->value = body->crouching ? 1 : 0;
}

void RoleNetSync::ApplyStreamedState() {
  combat::playercontroller* body = m_body.Get();
  fsm::Fsm* f = body ? Machine() : nullptr;
  if (!f) return;
  auto& vars = f->machine().Variables();
  // The reverse of MirrorToMachine: a variable that is missing or holds another type leaves the
  // body's field as it was.
  if (fsm::Variable* hp = vars.Find("hitpoints"))
    if (const float* v = hp->As<float>()) body->hitpoints = *v;
  if (fsm::Variable* st = vars.Find("stance"))
    if (const int* v = st->As<int>()) body->crouching = *v == 1;
  // A crouched remote body is hit as low as it looks.
  if (auto* capsule = gameObject().GetComponent<engine::CharacterController>()) {
    // Centring the capsule at half its height keeps its bottom at the role's origin: a height of
    // 1.2 puts the centre at 0.6.
    const float h = body->crouching ? body->crouchHeight : body->normalHeight;
    capsule->height = h;
    capsule->center = engine::Vec3(0, h * 0.5f, 0);
  }
}

void RoleNetSync::Update() {
  roomnet::NetworkView* v = m_view.Get();
  if (!v || v->viewId() == 0) return;
  if (m_appliedFor != v->viewId()) ApplyOwnership();
  if (!isRemote()) return;
  // isRemote() has already established that the session exists, so only the client and its time
  // need checking.
  if (roomnet::RoomClient* c = v->session()->client(); c && c->serverTimeMs() > 0) Interpolate(c->serverTimeMs());
  ApplyStreamedState();
}

void RoleNetSync::LateUpdate() {
  roomnet::NetworkView* v = m_view.Get();
  // Asks isMine() directly, because isRemote() is also false for a role that has no id or session.
  if (v && v->viewId() != 0 && v->session() && v->isMine()) MirrorToMachine();
}

void RoleNetSync::OnDestroy() {
  // A removal by the room has cleared the ids first: only a death gets here with them.
  roomnet::NetworkView* v = m_view.Get();
  combat::playercontroller* body = m_body.Get();
  // A role destroyed with hit points left did not die, so no body is announced.
  if (!v || v->viewId() == 0 || !body || body->hitpoints > 0) return;
  roomnet::RoomClient* client = ClientOf(gameObject());
  // A remote copy can also reach this point with its streamed hit points at 0; the ownership test
  // keeps it from announcing the same death again.
  if (!client || !client->inRoom() || !client->IsMine(v->viewId())) return;
  const int id = v->viewId();
  // Those in the room lay the body now; later arrivals find it in the list.
  PublishDeadBody(*client, transform().position(), transform().rotation(), DeadBodyLifetime(deadBody.Get()));
  client->RemoteCall(id, kDiedRpc, roomnet::TargetGroup::Others,
                     roomnet::FromEngine(engine::ParamArr{engine::Value(transform().position()),
                                                          engine::Value(transform().rotation())}));
  // Comes last because the call above is addressed by view id, and the others need their copy of
  // the role to receive it.
  client->Destroy(id);
}

void RoleNetSync::OnDied(const engine::ParamArr& args, const roomnet::MessageInfo& info) {
  roomnet::NetworkView* v = m_view.Get();
  if (!v || info.senderActor != v->ownerActor()) return;  // only the owner reports its own death
  engine::GameObject* body = deadBody.Get();
  if (!body || args.size() < 2 || args[0].type() != engine::ValueType::Vec3 ||
      args[1].type() != engine::ValueType::Quat)
    return;
  // Unlike a bad snapshot, a bad rotation is replaced here: the death is reported once, so
  // dropping it would lose the body.
  const engine::Quat q =
      glm::length(args[1].AsQuat()) > 1e-3f ? glm::normalize(args[1].AsQuat()) : engine::Quat(1, 0, 0, 0);
  engine::GameObject& laid = gameObject().scene().Instantiate(*body, args[0].AsVec3(), q);
  if (!laid.activeSelf()) laid.SetActive(true);
}

void DeadBody::Start() {
  // A lifetime of 0 or less schedules no removal, and the body stays.
  if (lifetime > 0) gameObject().scene().Destroy(gameObject(), lifetime);
}

}  // namespace ferrox::spawn
