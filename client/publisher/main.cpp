/*
 * Ties the life of the publisher's SDK to a scene behaviour. Start checks the build, the settings
 * and the bridge in that order before InitSDK makes the Java calls. Notices come back through
 * Invoke to onFcm, which reaches the game only through posted events. The quit event leads to
 * OnQuit, and OnDestroy undoes whatever part of the start took place.
 */
#include "client/publisher/main.h"

#include <atomic>

#include "client/core/event_dispatch.h"
#include "client/core/game_app.h"
#include "client/publisher/toast_utils.h"
#include "engine/core/log.h"
#include "engine/input/input.h"
#include "engine/runtime/engine.h"

namespace ferrox::publisher {
namespace {

using engine::java::Bridge;
using engine::java::JObject;
using engine::java::JValue;

// Said once per process however many times the boot scene starts.
void LogOnce(std::atomic<bool>& said, const std::string& text) {
  // exchange sets the flag and returns its old value in one step, so just one caller gets to log.
  if (!said.exchange(true)) engine::LogInfo(text);
}
// g_saidAbsent serves both the build without Java and the unavailable bridge, so only the first of
// these reasons is logged.
std::atomic<bool> g_saidAbsent{false}, g_saidUnset{false};

}  // namespace

void FinishActivityAndLaunchScreen(const ZoltContext& context) {
  auto& java = Bridge();
  java.Call(context.GetActivity(), "finish");
  java.CallStatic(kLaunchActivityClass, "exit");
}

// Runs on the caller's thread, so the toasts and the quit are posted rather than carried out here.
// Codes without a case are only logged.
void Main::UnionFcmListenerProxy::onFcm(int code, const std::string& msg) {
  engine::LogInfo("code = " + std::to_string(code) + ",msg = " + msg);
  switch (code) {
    case 1001:
      return ToastUtils::showToast("青少年模式已关闭");
    case 1002:
      return ToastUtils::showToast("青少年模式已开启");
    case 1003:
      return ToastUtils::showToast("游戏未设置找回密码联系方式");
    case 2005: {
      // Read before the launch screen is told to exit, so the test below sees the state from
      // before that call.
      const JValue launch = Bridge().GetStatic(kLaunchActivityClass, "launchActivity");
      const auto* screen = std::get_if<JObject>(&launch);
      FinishActivityAndLaunchScreen(*m_context);
      if (screen && *screen) {
        engine::LogInfo("launchobject 不为空");
        GameApp::Post(kQuitEvent);
      } else {
        engine::LogInfo("launchobject 为空");
      }
      return;
    }
    default:
      return;
  }
}

// A call with another name or argument count is ignored. An argument of the wrong type becomes 0
// or an empty text, and code 0 falls to the default case.
JValue Main::UnionFcmListenerProxy::Invoke(const std::string& method, const std::vector<JValue>& args) {
  if (method != "onFcm" || args.size() != 2) return {};
  const auto* code = std::get_if<int32_t>(&args[0]);
  const auto* msg = std::get_if<std::string>(&args[1]);
  onFcm(code ? *code : 0, msg ? *msg : std::string());
  return {};
}

void Main::Start() {
  if (!engine::java::BuildHasJava()) {
    LogOnce(g_saidAbsent, "publisher SDK absent: this build has no Java bridge");
    return;
  }
  // Checked before the bridge is asked for, so that an unconfigured build
  // never starts a JVM.
  if (gameId.empty() || defaultPassword.empty() || contact.empty()) {
    LogOnce(g_saidUnset, "publisher SDK not started: the deployment sets no gameId, defaultPassword and contact");
    return;
  }
  if (!Bridge().Available()) {
    LogOnce(g_saidAbsent, "publisher SDK absent: " + Bridge().Status());
    return;
  }
  zoltContext = ZoltContext::GetInstance();
  // Subscribed before InitSDK, so a quit posted by an early notice finds its handler.
  EventDispatch::instance().AddEvent(kQuitEvent, EventHandler(this, &Main::OnQuit));
  // Kept apart from m_started so that OnDestroy can drop the subscription even when InitSDK did
  // not reach its end.
  m_subscribed = true;
  InitSDK();
}

void Main::InitSDK() {
  auto& java = Bridge();
  JObject builder = java.New("com.q7150.union.fcm.UnionFcmParam$Builder");
  const JValue id[] = {JValue(gameId)}, password[] = {JValue(defaultPassword)}, mail[] = {JValue(contact)};
  java.Call(builder, "setGameId", id);
  java.Call(builder, "setDefaultPassword", password);
  java.Call(builder, "setContact", mail);
  const JValue param = java.Call(builder, "build");
  // The listener shares ownership of the context and holds no pointer to Main, so it can be called
  // without this behaviour.
  const JObject listener =
      java.Implement("com.q7150.union.fcm.UnionFcmListener", std::make_shared<UnionFcmListenerProxy>(zoltContext));
  const JValue init[] = {JValue(zoltContext->GetActivity()), param, JValue(listener)};
  java.CallStatic(fcmSDKClass, "initSDK", init);
  const JValue debugOff[] = {JValue(false)};
  java.CallStatic(fcmSDKClass, "setDebug", debugOff);
  // Set last: Update and OnDestroy act on the SDK only once all the calls above have returned.
  m_started = true;
}

void Main::Update() {
  if (!m_started || !engine().input().GetKeyDown(engine::KeyCode::Escape)) return;
  FinishActivityAndLaunchScreen(*zoltContext);
  engine().app().Quit();
}

void Main::OnQuit(const engine::ParamArr&) { engine().app().Quit(); }

void Main::OnDestroy() {
  // A handler built from the same object and method stands for the one added in Start.
  if (m_subscribed) EventDispatch::instance().RemoveEvent(kQuitEvent, EventHandler(this, &Main::OnQuit));
  if (!m_started) return;
  Bridge().CallStatic(fcmSDKClass, "releaseSDK");
  m_started = false;
  engine::LogInfo("destroy : 游戏对象被销毁了");
}

}  // namespace ferrox::publisher
