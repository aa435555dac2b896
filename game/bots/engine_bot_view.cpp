/*
 * Resolves a bot's text paths to objects of the running scene, then reads, types into or presses
 * them. Each public call looks its path up afresh through Find, so no object pointer outlives a
 * call, and a path that leads nowhere gives false, nullopt or an empty list. Children builds paths
 * that Find accepts, which takes a caller from a list to its rows.
 */
#include "game/bots/engine_bot_view.h"

#include <algorithm>

#include "engine/scene/game_object.h"
#include "engine/ui/input_field.h"
#include "engine/ui/pointer.h"
#include "engine/ui/text.h"

namespace ferrox::bots {

// A "#N" segment is the N-th child: list rows are copies of one template and
// share its name.
engine::GameObject* EngineBotView::Find(std::string_view path) {
  auto hash = path.find("/#");
  engine::GameObject* o = m_engine.scene().FindIncludingInactive(path.substr(0, hash));
  // For "List/#2/Name" the first lookup gets "List", this loop takes child 2, and the Find below
  // looks up "Name" from that child. A null from either lookup ends the loop and is returned.
  while (o && hash != std::string_view::npos) {
    path.remove_prefix(hash + 2);
    const auto slash = path.find('/');
    std::size_t index = 0;
    for (char c : path.substr(0, slash)) {
      if (c < '0' || c > '9') return nullptr;
      index = index * 10 + static_cast<std::size_t>(c - '0');
    }
    if (index >= o->children().size()) return nullptr;
    o = o->children()[index];
    if (slash == std::string_view::npos) return o;
    path.remove_prefix(slash + 1);
    hash = path.find("/#");
    o = o->Find(path.substr(0, hash));
  }
  return o;
}

bool EngineBotView::IsShowing(std::string_view path) {
  engine::GameObject* o = Find(path);
  return o && o->activeInHierarchy();
}

std::optional<std::string> EngineBotView::ReadLabel(std::string_view path) {
  engine::GameObject* o = Find(path);
  if (!o) return std::nullopt;
  // Hidden objects can be read too. Nullopt means no object or no text component, which differs
  // from an empty label.
  if (auto* t = o->GetComponent<engine::Text>()) return t->text();
  if (auto* f = o->GetComponent<engine::InputField>()) return f->text();
  return std::nullopt;
}

std::vector<ChildInfo> EngineBotView::Children(std::string_view path) {
  std::vector<ChildInfo> out;
  engine::GameObject* o = Find(path);
  if (!o) return out;
  const auto& children = o->children();
  for (std::size_t i = 0; i < children.size(); ++i) {
    engine::GameObject* c = children[i];
    const bool shared = std::count_if(children.begin(), children.end(),
                                      [&](engine::GameObject* other) { return other->name() == c->name(); }) > 1;
    // The number is the position among all children, inactive ones included: Row, Row, Close
    // become "#0", "#1" and "Close". Adding or removing a child can make an earlier path point at
    // another row.
    out.push_back(ChildInfo{c->name(), std::string(path) + "/" + (shared ? "#" + std::to_string(i) : c->name()),
                            c->activeInHierarchy()});
  }
  return out;
}

bool EngineBotView::Type(std::string_view path, std::string_view text) {
  engine::GameObject* o = Find(path);
  if (!o || !o->activeInHierarchy()) return false;
  auto* f = o->GetComponent<engine::InputField>();
  if (!f || !f->IsInteractable()) return false;
  // Tap the field, clear what is there, then type key by key.
  engine::Pointer::Click(*o);
  // A refused Backspace ends the attempt; otherwise a field that keeps its text would hold this
  // loop forever.
  while (!f->text().empty())
    if (!f->Backspace()) return false;
  return f->Type(text);
}

bool EngineBotView::Click(std::string_view path) {
  engine::GameObject* o = Find(path);
  if (!o || !o->activeInHierarchy()) return false;
  return engine::Pointer::Click(*o);
}

}  // namespace ferrox::bots
