#pragma once
// A request envelope as the protocol manager sees it: something that frames
// itself into one packet.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <cstdint>

namespace google::protobuf {
class Message;
}

namespace ferrox {

class IRequest {
 public:
  virtual ~IRequest() = default;

  /// The framed packet (header + body), or nothing when the body could not
  /// be encoded (already logged).
  virtual std::optional<std::vector<std::uint8_t>> Encode() = 0;

  /// The envelope's class name, e.g. "C2SAccountLoginRequest".
  virtual std::string_view ClassName() const = 0;

  /// The message to fill before sending.
  virtual google::protobuf::Message& Message() = 0;

  /// Encoded fields sent after the message's body, under tags the catalogue
  /// does not use (client/net/wire/extra_fields.h).
  virtual std::string& Extra() = 0;
};

}  // namespace ferrox
