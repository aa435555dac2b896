#pragma once
// Reads the remote advert switch for iOS: GET "/ios_check/index.php" on the
// game's check server (the word-check service's origin) and stores it in the
// global bool "Ios检查广告": false exactly for the body "200", true for any
// other body; a failed request logs "ios检测打开." and leaves it. The action
// never finishes; its callbacks do not need it, so a reply after the state
// was left still sets the variable. Main thread.

#include <string>

#include "fsm/action.h"

namespace ferrox::publisher {

inline constexpr const char* kIosAdVariable = "Ios检查广告";
inline constexpr const char* kIosCheckPath = "/ios_check/index.php";

class ShowIosAdAction : public fsm::Action {
 public:
  void OnEnter() override;
};

/// The switch's URL on the server of `checkUrl` (scheme, host and port kept).
std::string IosCheckUrl(const std::string& checkUrl);

}  // namespace ferrox::publisher
