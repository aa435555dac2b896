/*
 * Forwards the network code's log lines to DebugTool and its events to GameApp's queue. Receive
 * threads come through here, so results are queued for the main thread and not handled on the
 * spot.
 */
#include "client/net/net_log.h"

#include "client/core/debug_tool.h"
#include "client/core/game_app.h"
#include "client/core/game_event_enum.h"
#include "client/net/i_response.h"
#include "client/net/proto_util.h"

namespace ferrox {

namespace net_log {

void Net(std::string_view text) { DebugTool::Net(text); }
bool NetEnabled() { return (DebugTool::current & DebugTool::Debug_Net) != 0; }
void Log(std::string_view text) { DebugTool::Log(text); }

void PostResponse(const std::string& eventName, std::shared_ptr<IResponse> response) {
  if (!response) {
    Net(eventName + ": response not held by a shared_ptr; not posted");
    return;
  }
  GameApp::Post(eventName, engine::Value::FromShared<IResponse>(std::move(response)));
}

void PostDisconnect() {
  GameApp::Post(MsgPair{std::string(ToString(GameEventEnum::Discconnect_Notify)), engine::Value()});
}

}  // namespace net_log

// Defined here so that the templates in proto_util.h can log without that header including
// debug_tool.h.
void ProtoUtil::LogFailure(const char* prefix, const std::string& description) {
  DebugTool::Log(std::string(prefix) + description);
}

}  // namespace ferrox
