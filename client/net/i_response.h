#pragma once
// A response envelope as the protocol manager and listeners see it.
// Listeners receive it as args[0].AsShared<IResponse>() and downcast to the
// concrete class (see ResponseFrom in response_base.h).
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace google::protobuf {
class Message;
}

namespace ferrox {

class IResponse : public std::enable_shared_from_this<IResponse> {
 public:
  virtual ~IResponse() = default;

  /// `data` holds one whole packet, header included; `packagesize` is its
  /// len and `msgid` its id. Ends by calling OnMsgProcessed, success or not.
  virtual void Decode(const std::vector<std::uint8_t>& data, int packagesize, std::uint16_t msgid) = 0;

  /// The envelope's class name, e.g. "S2CAccountLoginResponse".
  virtual std::string_view ClassName() const = 0;

  /// The decoded message (every field zero until Decode succeeds).
  virtual const google::protobuf::Message& Message() const = 0;

  /// The number NetMgr::SendData gave the request whose connection brought
  /// this answer; 0 when it did not come through NetMgr's link.
  std::uint64_t requestNo = 0;
};

}  // namespace ferrox
