#pragma once
// The start-up behaviour of the publisher build: starts the publisher's
// anti-addiction SDK through the Java bridge when it starts, hands it the
// back key, answers its notices and releases it when destroyed. The three
// settings come from the deployment (fields set on the scene object; no
// built-in values): without them, or without Java, Main logs why once and
// does nothing else. Main thread, except the listener (see there).

#include <memory>
#include <string>

#include "client/publisher/zolt_context.h"
#include "engine/java/java_bridge.h"
#include "engine/scene/behaviour.h"

namespace ferrox::publisher {

inline const engine::java::JavaClass kLaunchActivityClass{"com.q7150.fcm.sdk.LaunchActivity"};
/// The event-bus key on which the listener asks the main thread to quit.
inline constexpr const char* kQuitEvent = "Publisher_Quit";

class Main : public engine::Behaviour {
 public:
  std::shared_ptr<ZoltContext> zoltContext;
  engine::java::JavaClass fcmSDKClass{"com.q7150.union.fcm.UnionFcmSDK"};

  // Deployment settings passed to the SDK as text.
  std::string gameId;           // the game's number at the publisher
  std::string defaultPassword;  // four digits
  std::string contact;          // e-mail shown for password recovery

  /// Implements "com.q7150.union.fcm.UnionFcmListener". The SDK may call it
  /// on its own thread: it only logs, posts toasts, finishes the activity
  /// and posts the quit to the main thread; it never touches the scene.
  class UnionFcmListenerProxy : public engine::java::NativeInterface {
   public:
    explicit UnionFcmListenerProxy(std::shared_ptr<ZoltContext> context) : m_context(std::move(context)) {}
    void onFcm(int code, const std::string& msg);
    engine::java::JValue Invoke(const std::string& method, const std::vector<engine::java::JValue>& args) override;

   private:
    std::shared_ptr<ZoltContext> m_context;
  };

  void Start() override;
  void Update() override;
  void OnDestroy() override;
  std::string TypeName() const override { return "Main"; }

  /// The start rows: builds the parameters, starts the SDK, turns debug off.
  void InitSDK();
  bool sdkStarted() const { return m_started; }

  void OnQuit(const engine::ParamArr&);

 private:
  bool m_started = false;
  bool m_subscribed = false;
};

/// Finishes the current activity and asks the launch screen to exit (the
/// back key, and notice 2005). Any thread.
void FinishActivityAndLaunchScreen(const ZoltContext& context);

}  // namespace ferrox::publisher
