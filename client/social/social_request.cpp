/*
 * Measures chat text, reads a refusal from an answer's extra fields and reports it to both the log
 * and the player.
 */
#include "client/social/social_request.h"

#include "client/core/debug_tool.h"
#include "client/core/game_app.h"
#include "client/publisher/toast_utils.h"

namespace ferrox::social {

std::size_t CharacterCount(std::string_view text) {
  std::size_t n = 0;
  for (char ch : text)
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;  // not a continuation byte
  return n;
}

std::optional<std::string> RefusalOf(const google::protobuf::Message& answer) {
  return wire::ExtraString(answer, wire::kRefusalField);
}

void ShowRefusal(std::string_view what, std::string_view why, std::string toast) {
  DebugTool::Error(std::string(what) + ": not done (" + std::string(why) + ")");
  // A caller's own toast replaces the server's reason on screen; the log line above keeps the
  // reason.
  GameApp::Post(publisher::kToastEvent, engine::Value(toast.empty() ? "服务器拒绝：" + std::string(why) : toast));
}

}  // namespace ferrox::social
