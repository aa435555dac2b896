#include "game/bots/engine_bot_view.h"

#include "engine/scene/game_object.h"
#include "engine/ui/input_field.h"
#include "engine/ui/pointer.h"
#include "engine/ui/text.h"

namespace ferrox::bots {

bool EngineBotView::IsShowing(std::string_view path) {
  engine::GameObject* o = m_engine.scene().FindIncludingInactive(path);
  return o && o->activeInHierarchy();
}

std::optional<std::string> EngineBotView::ReadLabel(std::string_view path) {
  engine::GameObject* o = m_engine.scene().FindIncludingInactive(path);
  if (!o) return std::nullopt;
  if (auto* t = o->GetComponent<engine::Text>()) return t->text();
  if (auto* f = o->GetComponent<engine::InputField>()) return f->text();
  return std::nullopt;
}

std::vector<ChildInfo> EngineBotView::Children(std::string_view path) {
  std::vector<ChildInfo> out;
  engine::GameObject* o = m_engine.scene().FindIncludingInactive(path);
  if (!o) return out;
  for (engine::GameObject* c : o->children())
    out.push_back(ChildInfo{c->name(), std::string(path) + "/" + c->name(), c->activeInHierarchy()});
  return out;
}

bool EngineBotView::Type(std::string_view path, std::string_view text) {
  engine::GameObject* o = m_engine.scene().FindIncludingInactive(path);
  if (!o || !o->activeInHierarchy()) return false;
  auto* f = o->GetComponent<engine::InputField>();
  if (!f || !f->IsInteractable()) return false;
  // Tap the field, clear what is there, then type key by key.
  engine::Pointer::Click(*o);
  while (!f->text().empty())
    if (!f->Backspace()) return false;
  return f->Type(text);
}

bool EngineBotView::Click(std::string_view path) {
  engine::GameObject* o = m_engine.scene().FindIncludingInactive(path);
  if (!o || !o->activeInHierarchy()) return false;
  return engine::Pointer::Click(*o);
}

}  // namespace ferrox::bots
