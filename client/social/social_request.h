#pragma once
// What every social request and answer shares: the request carries the
// player's login session under a tag the catalogue does not use (a server
// that requires it knows who sends; an older one skips it), and an answer
// may carry the server's refusal, which the player is shown.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "client/account/player_info_proxy.h"
#include "client/net/wire/extra_fields.h"

namespace google::protobuf {
class Message;
}

namespace ferrox::social {

/// Characters a chat may hold, as the message window's input field counts
/// them (its characterLimit); the server stores as many and no more.
inline constexpr std::size_t kMaxChatChars = 200;

/// Characters (code points) of UTF-8 `text`.
std::size_t CharacterCount(std::string_view text);

/// Sets `request`'s extra fields to the player's session (none when signed out).
template <class Request>
Request& WithSession(Request& request) {
  request.extra.clear();
  const std::string& token = account::PlayerInfoProxy::instance().szSession;
  if (!token.empty()) wire::AppendExtraString(&request.extra, wire::kSessionField, token);
  return request;
}

/// The refusal an answer carries, or none.
std::optional<std::string> RefusalOf(const google::protobuf::Message& answer);

/// Tells the player that `what` was not done and why: an error line, and a
/// toast of `toast` (empty: the reason as the server gave it).
void ShowRefusal(std::string_view what, std::string_view why, std::string toast = {});

/// The toast of a chat longer than the window holds.
inline constexpr const char* kChatTooLongToast = "消息太长，最多200个字，未发送";

}  // namespace ferrox::social
