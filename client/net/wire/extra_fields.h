#pragma once
// Fields outside the catalogue, carried under a tag no catalogue message
// uses. A peer that does not know them skips them as unknown fields, so an
// older server or client still reads the message as before.
#include <optional>
#include <string>
#include <string_view>

namespace google::protobuf {
class Message;
}

namespace ferrox::wire {

/// On a social request: the sender's login session token.
inline constexpr int kSessionField = 100;
/// On a social reply: why the server refused the request (nothing stored).
inline constexpr int kRefusalField = 100;

/// Appends `value` as a length-delimited field `field` to an encoded body.
void AppendExtraString(std::string* body, int field, std::string_view value);

/// The last length-delimited unknown field `field` of a decoded message.
std::optional<std::string> ExtraString(const google::protobuf::Message& msg, int field);

}  // namespace ferrox::wire
