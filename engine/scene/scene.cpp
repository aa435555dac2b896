/*
 * Keeps the scene's objects in one owning array and moves their behaviours through Awake,
 * OnEnable, Start, updates, OnDisable and OnDestroy. Activity changes, attachments and closing
 * lifecycle scopes lead to RefreshBehaviour, which compares the wanted state with the recorded one
 * and calls the hooks that are due. Enabled behaviours wait in pending_start_ until RunStart marks
 * them runnable, and the update passes then read their flags from behaviours_. Destroy only
 * queues; ProcessDestroyQueue later frees what was queued and compacts that list.
 */
#include "engine/scene/scene.h"

#include <algorithm>
#include <exception>

#include "engine/core/log.h"
#include "engine/runtime/engine.h"
#include "engine/scene/handle_table.h"

namespace engine {

namespace {
// Logs whatever the hook throws, so one failing behaviour does not end the pass for the others.
template <class F>
void Guarded(Behaviour& b, const char* hook, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    LogError("Exception in " + b.TypeName() + "." + hook + " on \"" + b.gameObject().name() + "\": " + e.what());
  } catch (...) {
    LogError("Unknown exception in " + b.TypeName() + "." + hook + " on \"" + b.gameObject().name() + "\"");
  }
}

// Parents come before their children; DestroyNow walks the same list backwards to get children
// first.
void PreOrder(GameObject& o, std::vector<GameObject*>& out) {
  out.push_back(&o);
  for (GameObject* c : o.children()) PreOrder(*c, out);
}
}  // namespace

Scene::Scene(Engine& engine) : engine_(&engine) {}

Scene::~Scene() {
  tearing_down_ = true;
  // Roots are destroyed one by one; OnDestroy may still create objects, so loop.
  for (int round = 0; round < 8 && !roots_.empty(); ++round) {
    std::vector<GameObjectHandle> roots;
    for (GameObject* r : roots_) roots.push_back(r->handle());
    // Emptied before any hook runs, so a root object created by OnDestroy lands in the fresh list
    // and is taken by the next round, up to eight rounds.
    roots_.clear();
    bulk_destroy_ = true;
    for (auto& h : roots)
      if (GameObject* o = h.Get()) DestroyNow(*o);
    bulk_destroy_ = false;
  }
  objects_.clear();
}

Scene::LifecycleScope::~LifecycleScope() {
  // Scopes nest, and only the one that brings defer_ back to 0 runs the waiting hooks. Behaviours
  // already up to date pass through RefreshBehaviour unchanged.
  if (--s_->defer_ == 0) {
    std::vector<GameObjectHandle> roots;
    for (GameObject* r : s_->roots_) roots.push_back(r->handle());
    for (auto& h : roots)
      if (GameObject* o = h.Get()) s_->RefreshSubtree(*o);
  }
}

GameObject& Scene::CreateObject(std::string name, GameObject* parent) {
  if (parent && (parent->dying_ || parent->scene_ != this)) {
    LogError("CreateObject: parent \"" + parent->name() + "\" is being destroyed or in another scene; creating \"" +
             name + "\" at the root");
    parent = nullptr;
  }
  std::unique_ptr<GameObject> o(new GameObject(*this, std::move(name)));
  GameObject& ref = *o;
  // Lets DestroyNow find the owning entry without a search; it must be rewritten whenever the
  // entry moves.
  ref.scene_index_ = objects_.size();
  objects_.push_back(std::move(o));
  ref.parent_ = parent;
  if (parent)
    parent->children_.push_back(&ref);
  else
    roots_.push_back(&ref);
  // Set directly, with no refresh, because a new object has no components to notify.
  ref.active_in_hierarchy_ = parent ? parent->active_in_hierarchy_ : true;
  return ref;
}

void Scene::OnParentChanged(GameObject& o, GameObject* old_parent) {
  // o.parent_ must already hold the new parent. A null old_parent means the object was a root.
  auto& from = old_parent ? old_parent->children_ : roots_;
  std::erase(from, &o);
  if (o.parent_)
    o.parent_->children_.push_back(&o);
  else
    roots_.push_back(&o);
}

void Scene::OnAttached(Component& c) {
  Behaviour* b = c.AsBehaviour();
  if (!b) return;
  b->list_index_ = static_cast<std::uint32_t>(behaviours_.size());
  // Both flags start false, so the update passes skip the entry until RunStart has marked the
  // behaviour as started.
  behaviours_.push_back({b, false, false});
  ++behaviour_count_;
  if (defer_ == 0 && c.gameObject().active_in_hierarchy_) RefreshBehaviour(*b);
}

// Only writes flags and collects the objects that changed. No hook runs until the whole subtree is
// settled, so hooks do not see half-updated activity.
void Scene::RecomputeActivity(GameObject& o, bool parent_active, std::vector<GameObjectHandle>& changed) {
  const bool now = o.active_self_ && parent_active;
  if (now == o.active_in_hierarchy_) return;  // the subtree below keeps its state
  o.active_in_hierarchy_ = now;
  changed.push_back(o.handle());
  for (GameObject* c : o.children_) RecomputeActivity(*c, now, changed);
}

void Scene::UpdateActivity(GameObject& o) {
  std::vector<GameObjectHandle> changed;
  RecomputeActivity(o, o.parent_ ? o.parent_->active_in_hierarchy_ : true, changed);
  // The flags are already right; the last scope's destructor runs the hooks.
  if (defer_ > 0) return;
  for (auto& h : changed)
    if (GameObject* x = h.Get()) RefreshObject(*x);
}

void Scene::RefreshObject(GameObject& o) {
  // Indexed with the size read anew, because a hook may add components and reallocate the vector.
  for (std::size_t i = 0; i < o.components_.size(); ++i)
    if (Behaviour* b = o.components_[i]->AsBehaviour()) RefreshBehaviour(*b);
}

void Scene::RefreshSubtree(GameObject& o) {
  std::vector<GameObject*> order;
  PreOrder(o, order);
  std::vector<GameObjectHandle> handles;
  for (GameObject* x : order) handles.push_back(x->handle());
  for (auto& h : handles)
    if (GameObject* x = h.Get()) RefreshObject(*x);
}

void Scene::SetRunnable(Behaviour& b) {
  b.runnable_ = b.started_ && b.enable_called_;
  // A removed behaviour's entry holds null, so this check also rejects an outdated index.
  if (b.list_index_ < behaviours_.size() && behaviours_[b.list_index_].b == &b) {
    UpdateEntry& e = behaviours_[b.list_index_];
    const bool late = b.runnable_ && !b.no_late_update_;
    // Adds only the difference: +1 when the flag turns on, -1 when it turns off, 0 when it stays.
    // RunLateUpdate relies on the count to skip its pass.
    late_count_ += static_cast<int>(late) - static_cast<int>(e.late);
    e.update = b.runnable_ && !b.no_update_;
    e.late = late;
  }
}

// The one place where a behaviour's lifecycle state changes.
void Scene::RefreshBehaviour(Behaviour& b) {
  GameObject& o = b.gameObject();
  // A lambda, not a stored value, because Awake, OnEnable and OnDisable can change the answer.
  auto live = [&] { return o.active_in_hierarchy_ && !o.dying_ && !b.dying_; };
  if (live() && !b.awoken_) {
    // Set before the call, so a refresh triggered from inside Awake does not run Awake again.
    b.awoken_ = true;
    Guarded(b, "Awake", [&] { b.Awake(); });
  }
  const bool want = b.awoken_ && b.enabled_ && live();
  if (want && !b.enable_called_) {
    b.enable_called_ = true;
    // Start_queued_ prevents a second entry when a behaviour is enabled, disabled and enabled
    // again before its Start.
    if (!b.started_ && !b.start_queued_) {
      b.start_queued_ = true;
      pending_start_.push_back(ComponentHandle<Behaviour>(&b));
    }
    SetRunnable(b);
    Guarded(b, "OnEnable", [&] { b.OnEnable(); });
  } else if (!want && b.enable_called_) {
    b.enable_called_ = false;
    SetRunnable(b);
    Guarded(b, "OnDisable", [&] { b.OnDisable(); });
  }
  // Clearing enabled_ alone leaves routines running; they stop when the object is inactive or
  // something is dying.
  if (!live() && b.HasRoutines()) b.StopAllCoroutines();
}

void Scene::RunStart() {
  // Behaviours enabled by a Start below go into the other vector and wait for the next call, so
  // the batch does not grow while it is walked.
  start_batch_.swap(pending_start_);
  for (auto& h : start_batch_) {
    Behaviour* b = h.Get();
    if (!b) continue;
    b->start_queued_ = false;
    if (b->started_ || !b->enable_called_) continue;  // queued again on its next OnEnable
    // Set before the hook, so a Start that throws is not repeated and the behaviour still gets
    // updates.
    b->started_ = true;
    SetRunnable(*b);
    Guarded(*b, "Start", [&] { b->Start(); });
  }
  start_batch_.clear();
}

void Scene::RunUpdate() {
  // Entries appended during the pass lie beyond n. Access goes by index because an append may
  // reallocate the vector.
  const std::size_t n = behaviours_.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (!behaviours_[i].update) continue;
    Behaviour* b = behaviours_[i].b;
    try {
      b->Update();
    } catch (...) {
      // Rethrows the current exception inside Guarded to reuse its logging, while the normal path
      // calls Update directly.
      Guarded(*b, "Update", [] { throw; });
    }
    if (b->no_update_) behaviours_[i].update = false;
  }
}

void Scene::RunLateUpdate() {
  if (late_count_ == 0) return;  // most frames: no behaviour has a LateUpdate
  const std::size_t n = behaviours_.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (!behaviours_[i].late) continue;
    Behaviour* b = behaviours_[i].b;
    try {
      b->LateUpdate();
    } catch (...) {
      Guarded(*b, "LateUpdate", [] { throw; });
    }
    // The flag is read again because LateUpdate may have disabled b, and SetRunnable would then
    // have lowered the count already.
    if (b->no_late_update_ && behaviours_[i].late) {
      behaviours_[i].late = false;
      --late_count_;
    }
  }
}

void Scene::BroadcastApplicationPause(bool paused) {
  const std::size_t n = behaviours_.size();
  for (std::size_t i = 0; i < n; ++i) {
    Behaviour* b = behaviours_[i].b;
    // Entries can be null until compaction. Enabled behaviours are told even if their Start has
    // not run.
    if (b && b->enable_called_) Guarded(*b, "OnApplicationPause", [&] { b->OnApplicationPause(paused); });
  }
}

void Scene::Destroy(GameObject& o, float delaySeconds) {
  if (o.dying_) return;
  if (delaySeconds > 0) {
    // At time 10 a delay of 2.5 gives 12.5. destroy_queued_ stays false, so an immediate Destroy
    // can still come first; the handle then reads as none.
    delayed_.push_back({engine_->time().time + delaySeconds, o.handle()});
    return;
  }
  if (o.destroy_queued_) return;
  o.destroy_queued_ = true;
  destroy_objects_.push_back(o.handle());
}

void Scene::Destroy(Component& c) {
  if (c.destroy_queued_ || c.dying_) return;
  c.destroy_queued_ = true;
  destroy_components_.push_back(c.handle());
}

// The flag goes on the root because UnloadForSceneChange looks only at roots.
void Scene::DontDestroyOnLoad(GameObject& o) { o.root().dont_destroy_on_load_ = true; }

void Scene::ProcessDestroyQueue(double now) {
  if (!delayed_.empty()) {
    constexpr double kEpsilon = 1e-5;  // frame times are summed from floats
    std::vector<DelayedDestroy> keep;
    for (auto& d : delayed_) {
      // With at = 2.0, a frame time of 1.999995 counts as due instead of costing one more frame.
      if (d.at <= now + kEpsilon) {
        if (GameObject* o = d.object.Get()) Destroy(*o);
      } else {
        keep.push_back(d);
      }
    }
    delayed_.swap(keep);
  }
  // OnDestroy may queue more; bounded because every round removes objects.
  while (!destroy_objects_.empty() || !destroy_components_.empty()) {
    std::vector<ComponentHandle<Component>> comps;
    // Swapped out so hooks can queue more without changing the list being walked; the outer loop
    // picks those up.
    comps.swap(destroy_components_);
    for (auto& h : comps)
      if (Component* c = h.Get()) DestroyComponentNow(*c);
    std::vector<GameObjectHandle> objs;
    objs.swap(destroy_objects_);
    for (auto& h : objs)
      if (GameObject* o = h.Get()) DestroyNow(*o);
  }
  if (behaviours_dirty_) {
    std::erase_if(behaviours_, [](const UpdateEntry& e) { return e.b == nullptr; });
    // Erasing keeps the update order but shifts positions: in [A, null, C], C moves from 2 to 1,
    // so its stored index must follow.
    for (std::size_t i = 0; i < behaviours_.size(); ++i) behaviours_[i].b->list_index_ = static_cast<std::uint32_t>(i);
    behaviours_dirty_ = false;
  }
}

void Scene::RemoveBehaviour(Behaviour& b) {
  if (b.list_index_ < behaviours_.size() && behaviours_[b.list_index_].b == &b) {
    if (behaviours_[b.list_index_].late) --late_count_;
    // Nulled rather than erased, so the other behaviours' indexes stay valid until compaction.
    behaviours_[b.list_index_] = {nullptr, false, false};
    behaviours_dirty_ = true;
    --behaviour_count_;
  }
}

void Scene::DestroyComponentNow(Component& c) {
  GameObject& o = c.gameObject();
  // Makes live() false, which is what turns the refresh below into a disable.
  c.dying_ = true;
  if (Behaviour* b = c.AsBehaviour()) {
    RefreshBehaviour(*b);  // OnDisable, routines stopped
    if (b->awoken_) Guarded(*b, "OnDestroy", [&] { b->OnDestroy(); });
    // OnDestroy may have started a routine after the refresh stopped them.
    b->StopAllCoroutines();
    RemoveBehaviour(*b);
  }
  auto it = std::find_if(o.components_.begin(), o.components_.end(), [&](auto& p) { return p.get() == &c; });
  if (it == o.components_.end()) return;
  detail::ComponentTable().Free(c.slot_);
  c.generation_ = 0;
  // Moved out first, so the destructor runs when components_ no longer lists the component.
  std::unique_ptr<Component> doomed = std::move(*it);
  o.components_.erase(it);
  doomed.reset();
}

void Scene::DestroyNow(GameObject& root) {
  if (root.dying_) return;
  std::vector<GameObject*> order;
  PreOrder(root, order);
  std::vector<GameObjectHandle> handles;
  for (GameObject* o : order) {
    // The whole subtree is marked before any hook runs, so CreateObject refuses these objects as
    // parents.
    o->dying_ = true;
    o->destroy_queued_ = true;
    handles.push_back(o->handle());
  }
  // Disable parents first, as deactivation does.
  for (auto& h : handles)
    if (GameObject* o = h.Get()) RefreshObject(*o);
  // OnDestroy children first.
  for (auto it = handles.rbegin(); it != handles.rend(); ++it)
    if (GameObject* o = it->Get())
      for (std::size_t i = 0; i < o->components_.size(); ++i)
        if (Behaviour* b = o->components_[i]->AsBehaviour(); b && b->awoken_)
          Guarded(*b, "OnDestroy", [&] { b->OnDestroy(); });
  // Free children before parents so no parent pointer dangles.
  for (auto it = handles.rbegin(); it != handles.rend(); ++it) {
    GameObject* o = it->Get();
    if (!o) continue;
    for (auto& c : o->components_)
      if (Behaviour* b = c->AsBehaviour()) {
        b->StopAllCoroutines();
        RemoveBehaviour(*b);
      }
    // Dying objects take no new children, so only the subtree's root leaves a live parent.
    if (GameObject* p = o->parent_) {
      if (!p->dying_) std::erase(p->children_, o);
    } else if (!bulk_destroy_) {
      // In a bulk destroy the caller has already taken the roots out of roots_, which saves a
      // search for each.
      std::erase(roots_, o);
    }
    const std::size_t idx = o->scene_index_;
    if (idx < objects_.size() && objects_[idx].get() == o) {
      std::unique_ptr<GameObject> doomed = std::move(objects_[idx]);
      if (idx + 1 != objects_.size()) {
        // The last object fills the gap: removing index 1 of 5 moves the object at 4 to 1 and
        // updates its scene_index_. Order in objects_ is therefore not kept.
        objects_[idx] = std::move(objects_.back());
        objects_[idx]->scene_index_ = idx;
      }
      objects_.pop_back();
      doomed.reset();
    }
  }
}

void Scene::UnloadForSceneChange() {
  std::vector<GameObjectHandle> doomed;
  std::vector<GameObject*> kept;
  for (GameObject* r : roots_) (r->dont_destroy_on_load_ ? kept.push_back(r) : doomed.push_back(r->handle()));
  roots_ = std::move(kept);
  bulk_destroy_ = true;
  for (auto& h : doomed)
    if (GameObject* o = h.Get()) DestroyNow(*o);
  bulk_destroy_ = false;
  // Handles destroys queued by the hooks above and compacts behaviours_.
  ProcessDestroyQueue(engine_->time().time);
}

GameObject& Scene::CloneTree(const GameObject& original, GameObject* parent, CloneMap& map) {
  // Callers hold a LifecycleScope, so no Awake or OnEnable runs while the tree is incomplete.
  GameObject& copy = CreateObject(original.name_, parent);
  map.objects[&original] = &copy;
  copy.tag_ = original.tag_;
  copy.layer_ = original.layer_;
  copy.transform_.CopyLocalFrom(original.transform_);
  if (!original.active_self_) {
    copy.active_self_ = false;
    // Written before the children are cloned, since CreateObject derives their activity from this
    // flag.
    copy.active_in_hierarchy_ = false;
  }
  for (const auto& c : original.components_) {
    if (c->destroy_queued_) continue;
    std::unique_ptr<Component> cc = c->Clone();
    if (!cc) {
      LogWarning("Instantiate: " + c->TypeName() + " on \"" + original.name_ +
                 "\" has no Clone(); derive it from Cloneable<T> to copy it");
      continue;
    }
    Component& added = copy.AddComponent(std::move(cc));
    map.components[c.get()] = &added;
  }
  for (const GameObject* child : original.children_)
    if (!child->dying_) CloneTree(*child, &copy, map);
  return copy;
}

GameObject& Scene::Instantiate(const GameObject& original, GameObject* parent) {
  GameObject* copy;
  {
    LifecycleScope scope(*this);
    CloneMap map;
    copy = &CloneTree(original, parent, map);
    copy->name_ += "(Clone)";
    // A copy at the root has no parent to add an offset, so the original's world values become its
    // local ones.
    if (!parent) {
      copy->transform_.SetLocalPosition(original.transform_.position());
      copy->transform_.SetLocalRotation(original.transform_.rotation());
    }
    // Runs once the map covers the whole tree, and before Awake.
    for (auto& [from, to] : map.components) to->OnCloned(map);
    // Leaving the scope runs Awake/OnEnable over the scene; only the copy is new.
  }
  return *copy;
}

GameObject& Scene::Instantiate(const GameObject& original, Vec3 position, Quat rotation, GameObject* parent) {
  GameObject* copy;
  {
    LifecycleScope scope(*this);
    CloneMap map;
    copy = &CloneTree(original, parent, map);
    copy->name_ += "(Clone)";
    // Applied with or without a parent, unlike the overload above.
    copy->transform_.SetPosition(position);
    copy->transform_.SetRotation(rotation);
    for (auto& [from, to] : map.components) to->OnCloned(map);
  }
  return *copy;
}

GameObject* Scene::FindImpl(std::string_view path, bool include_inactive) const {
  if (path.empty()) return nullptr;
  auto usable = [&](const GameObject* o) { return o && !o->dying_ && (include_inactive || o->active_in_hierarchy_); };
  if (path.find('/') != std::string_view::npos) {
    // "/Root/A/B" and "Root/A/B" both split into first "Root" and rest "A/B". Roots may share a
    // name, so a failed match moves on to the next.
    if (path.front() == '/') path.remove_prefix(1);
    const std::size_t slash = path.find('/');
    const std::string_view first = path.substr(0, slash);
    const std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    for (GameObject* r : roots_) {
      if (r->name_ != first) continue;
      GameObject* o = rest.empty() ? r : r->Find(rest);
      if (usable(o)) return o;
    }
    return nullptr;
  }
  // Pushed in reverse so that popping follows hierarchy order: for roots A (child B) and C the
  // visits are A, B, C.
  std::vector<GameObject*> stack(roots_.rbegin(), roots_.rend());
  while (!stack.empty()) {
    GameObject* o = stack.back();
    stack.pop_back();
    // Skips the subtree as well, since nothing below an inactive object is active.
    if (!include_inactive && !o->active_in_hierarchy_) continue;
    if (o->name_ == path && usable(o)) return o;
    for (auto it = o->children_.rbegin(); it != o->children_.rend(); ++it) stack.push_back(*it);
  }
  return nullptr;
}

GameObject* Scene::Find(std::string_view p) const { return FindImpl(p, false); }
GameObject* Scene::FindIncludingInactive(std::string_view p) const { return FindImpl(p, true); }

GameObject* Scene::FindWithTag(std::string_view tag) const {
  // Collects every match first, then takes the first in hierarchy order.
  auto all = FindGameObjectsWithTag(tag);
  return all.empty() ? nullptr : all.front();
}

std::vector<GameObject*> Scene::FindGameObjectsWithTag(std::string_view tag) const {
  std::vector<GameObject*> out;
  for (GameObject* r : roots_) {
    std::vector<GameObject*> order;
    PreOrder(*r, order);
    for (GameObject* o : order)
      if (o->active_in_hierarchy_ && !o->dying_ && o->tag_ == tag) out.push_back(o);
  }
  return out;
}

}  // namespace engine
