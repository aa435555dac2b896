/*
 * Implements the object tree: parenting, lookup by path, component ownership and message delivery.
 * Each object and component takes a slot in a global handle table, and handles let code find out
 * later whether the target still exists. Changes to parent or active state are recorded here and
 * then passed to the scene, which updates what depends on them. The three send calls differ only
 * in how they choose targets; they share DeliverMessage and Report.
 */
#include "engine/scene/game_object.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/scene/handle_table.h"
#include "engine/scene/scene.h"

namespace engine {

GameObjectHandle::GameObjectHandle(const GameObject* o) {
  if (o) *this = o->handle_;
}

GameObject::GameObject(Scene& scene, std::string name) : scene_(&scene), name_(std::move(name)) {
  auto [slot, gen] = detail::ObjectTable().Alloc(this);
  handle_.index = slot;
  handle_.generation = gen;
}

GameObject::~GameObject() {
  // Components go first so their destructors can still reach this object.
  while (!components_.empty()) {
    // Components are removed last attached first, each giving up its table slot before it is
    // deleted. Generation 0 marks one that never got a slot.
    Component* c = components_.back().get();
    if (c->generation_) detail::ComponentTable().Free(c->slot_);
    components_.pop_back();
  }
  detail::ObjectTable().Free(handle_.index);
}

GameObject& GameObject::root() {
  GameObject* o = this;
  while (o->parent_) o = o->parent_;
  return *o;
}

GameObject* GameObject::GetChild(int index) const {
  if (index < 0 || index >= static_cast<int>(children_.size())) return nullptr;
  return children_[index];
}

void GameObject::SetActive(bool active) {
  if (active_self_ == active) return;
  // This is only the object's own flag; whether it is active in the hierarchy is a separate value,
  // refreshed through the scene.
  active_self_ = active;
  scene_->UpdateActivity(*this);
}

bool GameObject::IsChildOf(const GameObject& ancestor) const {
  for (const GameObject* o = this; o; o = o->parent_)
    if (o == &ancestor) return true;
  return false;
}

void GameObject::SetParent(GameObject* parent, bool worldPositionStays) {
  if (parent == parent_) return;
  // IsChildOf counts an object as its own child, so this also refuses parenting an object to
  // itself. A cycle would make the parent walks in root and Path endless.
  if (parent && parent->IsChildOf(*this)) {
    LogError("SetParent: \"" + parent->name_ + "\" is inside \"" + name_ +
             "\"; an object cannot become its own descendant");
    return;
  }
  if (parent && (parent->dying_ || parent->scene_ != scene_)) {
    LogError("SetParent: \"" + parent->name_ + "\" is being destroyed or belongs to another scene; keeping \"" + name_ +
             "\" where it is");
    return;
  }
  // The world pose must be read before parent_ changes, since afterwards it would be computed from
  // the new parent.
  const Vec3 wp = transform_.position();
  const Quat wr = transform_.rotation();
  const Vec3 ws = transform_.lossyScale();
  GameObject* old = parent_;
  parent_ = parent;
  scene_->OnParentChanged(*this, old);
  if (worldPositionStays) {
    transform_.SetPosition(wp);
    transform_.SetRotation(wr);
    const Vec3 ps = parent ? parent->transform_.lossyScale() : Vec3(1);
    // Local scale is world scale divided by the parent's: 2 under a parent of 4 becomes 0.5. An
    // axis where the parent is 0 takes the world value, avoiding a division by zero.
    transform_.SetLocalScale(Vec3(ps.x ? ws.x / ps.x : ws.x, ps.y ? ws.y / ps.y : ws.y, ps.z ? ws.z / ps.z : ws.z));
  }
  // A new parent can change whether this object is active in the hierarchy, even though its own
  // flag is the same.
  scene_->UpdateActivity(*this);
}

GameObject* GameObject::Find(std::string_view path) const {
  const GameObject* cur = this;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    // Empty parts are skipped, so "a//b" and "/a/b" find the same object as "a/b".
    if (part.empty()) continue;
    const GameObject* next = nullptr;
    for (const GameObject* c : cur->children_)
      if (c->name_ == part && !c->dying_) {
        next = c;
        break;
      }
    if (!next) return nullptr;
    cur = next;
  }
  // An empty path, or one of slashes only, gives null and not this object.
  return cur == this ? nullptr : const_cast<GameObject*>(cur);
}

std::string GameObject::Path() const { return parent_ ? parent_->Path() + "/" + name_ : name_; }

Component& GameObject::Attach(std::unique_ptr<Component> c) {
  Component& ref = *c;
  ref.owner_ = this;
  auto [slot, gen] = detail::ComponentTable().Alloc(&ref);
  ref.slot_ = slot;
  ref.generation_ = gen;
  components_.push_back(std::move(c));
  // The scene is told last, when the component already has its owner, its handle and its place in
  // the list.
  scene_->OnAttached(ref);
  return ref;
}

bool GameObject::DeliverMessage(std::string_view name, const ParamArr& args) {
  if (!active_in_hierarchy_) return false;
  bool received = false;
  // Index loop: a handler may add components to this object.
  for (std::size_t i = 0; i < components_.size(); ++i) {
    // Fetched anew by index because an added component can reallocate the vector. The size is
    // re-read too, so a component added by a handler also gets this message.
    Behaviour* b = components_[i]->AsBehaviour();
    if (!b || b->destroy_queued_) continue;
    received |= b->ReceiveMessage(name, args);
  }
  return received;
}

static bool Report(bool received, std::string_view name, const GameObject& o, SendMessageOptions opt) {
  if (!received && opt == SendMessageOptions::RequireReceiver)
    LogError("SendMessage " + std::string(name) + " has no receiver on \"" + o.name() + "\"");
  return received;
}

bool GameObject::SendMessage(std::string_view name, const ParamArr& args, SendMessageOptions options) {
  return Report(DeliverMessage(name, args), name, *this, options);
}

bool GameObject::BroadcastMessage(std::string_view name, const ParamArr& args, SendMessageOptions options) {
  // Collect first: handlers may change the hierarchy.
  std::vector<GameObjectHandle> targets;
  std::vector<const GameObject*> stack{this};
  while (!stack.empty()) {
    const GameObject* o = stack.back();
    stack.pop_back();
    // An inactive object drops its whole subtree from the broadcast.
    if (!o->active_in_hierarchy_) continue;
    targets.push_back(o->handle());
    // Pushed in reverse so the stack pops children in their own order, each parent ahead of its
    // children.
    for (auto it = o->children_.rbegin(); it != o->children_.rend(); ++it) stack.push_back(*it);
  }
  bool received = false;
  // An earlier handler may have destroyed a later target; its handle then yields null and it is
  // passed over. The |= still calls DeliverMessage after a success, so one receiver does not end
  // the broadcast.
  for (const GameObjectHandle& h : targets)
    if (GameObject* o = h.Get()) received |= o->DeliverMessage(name, args);
  return Report(received, name, *this, options);
}

bool GameObject::SendMessageUpwards(std::string_view name, const ParamArr& args, SendMessageOptions options) {
  std::vector<GameObjectHandle> targets;
  // The chain of parents is fixed before delivery, so reparenting in a handler does not alter who
  // is asked. This object comes first, the root last.
  for (const GameObject* o = this; o; o = o->parent_) targets.push_back(o->handle());
  bool received = false;
  for (const GameObjectHandle& h : targets)
    if (GameObject* o = h.Get()) received |= o->DeliverMessage(name, args);
  return Report(received, name, *this, options);
}

}  // namespace engine
