#pragma once
// A small blocking client of the account protocol: one connection per
// request, like the game's. For the load tool, the seeding tool and tests;
// the game itself uses client/net.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace google::protobuf {
class Message;
}

namespace ferrox::account {

struct WirePacket {
  std::uint16_t msgid = 0;
  std::string body;
};

struct WireExchange {
  bool connected = false;
  bool closed_by_server = false;  // the server closed (as opposed to our time-out)
  std::vector<WirePacket> packets;
  std::string raw;  // every byte received
  std::string error;
};

class WireClient {
 public:
  WireClient(std::string host, std::uint16_t port, std::chrono::milliseconds timeout = std::chrono::seconds(10))
      : m_host(std::move(host)), m_port(port), m_timeout(timeout) {}

  /// Opens a connection, writes `bytes` as they are, reads packets until the
  /// server closes or the time-out passes.
  WireExchange SendRaw(const std::string& bytes) const;
  /// Frames and sends `msg` under `msgid`, with `extra` (encoded fields
  /// under tags the catalogue does not use) after its body.
  WireExchange Send(std::uint16_t msgid, const google::protobuf::Message& msg, std::string_view extra = {}) const;

  /// Opens a connection and returns its descriptor (or -1); the caller closes it.
  int Connect(std::string* error) const;

 private:
  std::string m_host;
  std::uint16_t m_port;
  std::chrono::milliseconds m_timeout;
};

/// The framed packet for `msg`, `extra` appended to its body.
std::string FrameMessage(std::uint16_t msgid, const google::protobuf::Message& msg, std::string_view extra = {});
/// Decodes `p` into `msg`; false when it does not decode.
bool DecodePacket(const WirePacket& p, google::protobuf::Message* msg);

}  // namespace ferrox::account
