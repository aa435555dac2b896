#pragma once
// Short toasts: showToast may be called from any thread (the SDK's own
// included); it posts the text to the main thread through the application
// object's queue, where a ToastView shows it on its label for a while.

#include <string>

#include "engine/core/value.h"
#include "engine/scene/behaviour.h"

namespace ferrox::publisher {

/// The event-bus key a toast arrives under (one text argument).
inline constexpr const char* kToastEvent = "Publisher_Toast";

class ToastUtils {
 public:
  static void showToast(const std::string& text);
};

/// Shows each toast on the Text of its object, then clears it.
class ToastView : public engine::Behaviour {
 public:
  float seconds = 2;  // a short toast

  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
  std::string TypeName() const override { return "ToastView"; }

  void OnToast(const engine::ParamArr& args);

 private:
  float m_left = 0;
};

}  // namespace ferrox::publisher
