/*
 * Carries a toast from any thread to a label: showToast only posts an event, and the enabled
 * ToastView that receives it sets the text and counts it down in Update.
 */
#include "client/publisher/toast_utils.h"

#include "client/core/debug_tool.h"
#include "client/core/event_dispatch.h"
#include "client/core/game_app.h"
#include "engine/runtime/time.h"
#include "engine/scene/game_object.h"
#include "engine/ui/text.h"

namespace ferrox::publisher {

void ToastUtils::showToast(const std::string& text) { GameApp::Post(kToastEvent, engine::Value(text)); }

void ToastView::OnEnable() { EventDispatch::instance().AddEvent(kToastEvent, EventHandler(this, &ToastView::OnToast)); }

void ToastView::OnDisable() {
  EventDispatch::instance().RemoveEvent(kToastEvent, EventHandler(this, &ToastView::OnToast));
}

void ToastView::OnToast(const engine::ParamArr& args) {
  const std::string text = args.empty() ? std::string() : args.at(0).AsString();
  DebugTool::Log("toast: " + text);
  if (auto* label = gameObject().GetComponent<engine::Text>()) label->SetText(text);
  // A new toast replaces the text and restarts the full time; toasts do not queue up.
  m_left = seconds;
}

void ToastView::Update() {
  // Zero or less means nothing is showing, so the label is cleared once per toast.
  if (m_left <= 0) return;
  m_left -= engine::Time::deltaTime();
  if (m_left > 0) return;
  if (auto* label = gameObject().GetComponent<engine::Text>()) label->SetText("");
}

}  // namespace ferrox::publisher
