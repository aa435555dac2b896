#pragma once
// RequestBase<T>: the envelope that frames one catalogue message T into a
// packet. Concrete classes (messages/) fix the id and the class name.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/net/i_request.h"
#include "client/net/net_log.h"
#include "client/net/proto_util.h"
#include "client/net/wire/pak_head.h"

namespace ferrox {

template <class T>
class RequestBase : public IRequest {
 public:
  using MessageType = T;

  PakHead header;
  T data;
  /// Encoded fields appended after `data`, under tags the catalogue does not
  /// use (client/net/wire/extra_fields.h).
  std::string extra;

  std::optional<std::vector<std::uint8_t>> Encode() override {
    std::optional<std::string> body = ProtoUtil::SerializeTobytes(data);
    if (!body) return std::nullopt;
    body->append(extra);
    if (body->size() > kMaxBodySize) {
      // Would wrap the 16-bit len and desynchronise the peer.
      net_log::Net(std::string(ClassName()) + ": body of " + std::to_string(body->size()) +
                   " bytes does not fit one packet; not sent");
      return std::nullopt;
    }
    header.len = static_cast<std::uint16_t>(body->size() + kPakHeadSize);
    std::vector<std::uint8_t> packet = FramePacket(header.msgid, *body);
    if (net_log::NetEnabled()) net_log::Net("解析package id:" + std::string(ClassName()));
    return packet;
  }

  std::string_view ClassName() const override { return m_className; }
  google::protobuf::Message& Message() override { return data; }
  std::string& Extra() override { return extra; }

 protected:
  RequestBase(std::uint16_t msgid, std::string_view className) : m_className(className) { header.msgid = msgid; }

 private:
  std::string_view m_className;
};

}  // namespace ferrox
