/*
 * Sends one framed request over a fresh blocking TCP connection and gathers whatever comes back
 * until the server closes or time runs out. Send frames the message and hands it to SendRaw, which
 * connects, writes, reads into one buffer and only then cuts that buffer into packets. Failures
 * are reported in the returned exchange, so a caller looks at its flags and error text.
 */
#include "services/account/wire_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "client/net/wire/pak_head.h"
#include "client/net/wire/proto_codec.h"

namespace ferrox::account {

// The extra bytes join the body before framing, so the packet's length covers them and a protobuf
// decoder reads them as further fields.
std::string FrameMessage(std::uint16_t msgid, const google::protobuf::Message& msg, std::string_view extra) {
  std::string body, error;
  wire::EncodeMessage(msg, &body, &error);
  body.append(extra);
  auto packet = FramePacket(msgid, body);
  return std::string(packet.begin(), packet.end());
}

bool DecodePacket(const WirePacket& p, google::protobuf::Message* msg) {
  std::string error;
  return wire::DecodeMessage(reinterpret_cast<const std::uint8_t*>(p.body.data()), p.body.size(), msg, &error);
}

int WireClient::Connect(std::string* error) const {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(m_port);
  if (inet_pton(AF_INET, m_host.c_str(), &addr.sin_addr) != 1) {
    *error = "not an IPv4 address: " + m_host;
    return -1;
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    *error = std::string("connect: ") + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

WireExchange WireClient::SendRaw(const std::string& bytes) const {
  WireExchange ex;
  int fd = Connect(&ex.error);
  if (fd < 0) return ex;
  ex.connected = true;
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error; otherwise SIGPIPE would end
    // the process.
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      ex.error = std::string("send: ") + std::strerror(errno);
      break;
    }
    sent += static_cast<size_t>(n);
  }
  std::string in;
  // One deadline covers all reads: with 10 s, a server trickling a byte every 3 s is still cut off
  // at 10.
  auto deadline = std::chrono::steady_clock::now() + m_timeout;
  char buf[16384];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ex.error = "timed out";
      break;
    }
    pollfd p{fd, POLLIN, 0};
    int pr = ::poll(&p, 1, static_cast<int>(left.count()));
    if (pr < 0 && errno == EINTR) continue;
    if (pr <= 0) {
      ex.error = "timed out";
      break;
    }
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n == 0) {
      ex.closed_by_server = true;
      break;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      ex.closed_by_server = true;  // reset
      ex.error = std::string("recv: ") + std::strerror(errno);
      break;
    }
    in.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  size_t pos = 0;
  while (in.size() - pos >= kPakHeadSize) {
    PakHead h = ReadPakHead(reinterpret_cast<const std::uint8_t*>(in.data() + pos));
    // The length counts the head too. A smaller one would underflow the body size, and zero would
    // never advance; an incomplete last packet stays only in raw.
    if (h.len < kPakHeadSize || in.size() - pos < h.len) break;
    ex.packets.push_back({h.msgid, in.substr(pos + kPakHeadSize, h.len - kPakHeadSize)});
    pos += h.len;
  }
  ex.raw = std::move(in);
  return ex;
}

WireExchange WireClient::Send(std::uint16_t msgid, const google::protobuf::Message& msg, std::string_view extra) const {
  return SendRaw(FrameMessage(msgid, msg, extra));
}

}  // namespace ferrox::account
