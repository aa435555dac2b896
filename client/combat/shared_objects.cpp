/*
 * Sends spawning and removal through the room when one is joined, and to the local scene
 * otherwise. SessionOf, SpawnShared and DestroyShared rest on one walk up the parents, while
 * RunsHere looks only at the object's own view. TransformSync carries the owner's pose to the
 * copies.
 */
#include "client/combat/shared_objects.h"

#include "engine/physics/rigidbody.h"
#include "engine/scene/scene.h"
#include "roomnet/network_session.h"

namespace ferrox::combat {

namespace {

// A view that is not in a room is passed over and the walk goes on upwards. `session` is written
// only on success, so callers must initialise it.
roomnet::NetworkView* ViewUp(const engine::GameObject& o, roomnet::NetworkSession** session) {
  for (const engine::GameObject* at = &o; at; at = at->parent())
    if (auto* v = at->GetComponent<roomnet::NetworkView>()) {
      auto* s = v->session();
      if (s && s->client() && s->client()->inRoom()) {
        if (session) *session = s;
        return v;
      }
    }
  return nullptr;
}

}  // namespace

roomnet::NetworkSession* SessionOf(const engine::GameObject& o) {
  roomnet::NetworkSession* s = nullptr;
  ViewUp(o, &s);
  return s;
}

bool RunsHere(const engine::GameObject& o) {
  auto* v = o.GetComponent<roomnet::NetworkView>();
  if (!v || !v->session() || !v->session()->client() || !v->session()->client()->inRoom()) return true;
  return v->isMine();
}

engine::GameObject* SpawnShared(const engine::GameObject& context, engine::GameObjectHandle tmpl, engine::Vec3 at,
                                engine::Quat rotation) {
  auto* t = tmpl.Get();
  if (!t) return nullptr;
  // The template needs a view of its own to be shared; without one it is spawned locally even in a
  // room.
  if (auto* s = SessionOf(context); s && t->GetComponent<roomnet::NetworkView>()) {
    engine::GameObject* g = s->Instantiate(*t, at, rotation);
    if (g && !g->activeSelf()) g->SetActive(true);
    return g;
  }
  engine::GameObject& g = engine::Instantiate(*t, at, rotation);
  g.SetActive(true);
  return &g;
}

void DestroyShared(engine::GameObject& o) {
  auto* v = o.GetComponent<roomnet::NetworkView>();
  if (auto* s = SessionOf(o); s && v && v->isMine() && v->isRuntimeInstantiated() && s->Destroy(o)) return;
  engine::Destroy(o);
}

void TransformSync::Awake() {
  auto* v = GetComponent<roomnet::NetworkView>();
  if (!v) return;
  // Observing twice would put the pose into the stream twice.
  for (const auto& h : v->observed)
    if (h.Get() == this) return;
  v->Observe(*this);
}

void TransformSync::OnSerializeView(roomnet::ViewStream& stream, const roomnet::MessageInfo&) {
  if (stream.isWriting()) {
    stream.SendNext(transform().position());
    stream.SendNext(transform().rotation());
    return;
  }
  if (auto* body = GetComponent<engine::Rigidbody>(); body && !body->isKinematic) body->isKinematic = true;
  // Values must be read in the order they were written: position, then rotation.
  transform().SetPosition(stream.ReceiveNext().AsVec3());
  transform().SetRotation(stream.ReceiveNext().AsQuat());
}

}  // namespace ferrox::combat
