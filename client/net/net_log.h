#pragma once
// The account-server client's two ties to the application core: its log
// lines (DebugTool) and its posts to the main-thread queue (GameApp). Any thread.
#include <memory>
#include <string>
#include <string_view>

namespace ferrox {

class IResponse;

namespace net_log {

/// DebugTool::Net: "Net--->" + text.
void Net(std::string_view text);
/// Whether Net lines are written at all (callers skip building the text otherwise).
bool NetEnabled();
/// DebugTool::Log: "Log--->" + text.
void Log(std::string_view text);

/// Posts {eventName, response} to the application object's queue; dropped
/// with a Net line when no application object exists yet or `response` is null.
void PostResponse(const std::string& eventName, std::shared_ptr<IResponse> response);
/// Posts {"Discconnect_Notify", none}.
void PostDisconnect();

}  // namespace net_log
}  // namespace ferrox
