/*
 * Listens on the loopback interface and hands captured packets from its own thread to the test.
 * The constructor opens the socket and starts Serve, which takes one connection at a time and
 * appends its packet to a queue. Next waits on that queue and removes the oldest entry. The mutex
 * guards the queue, while the stop flag and connection counter are atomic.
 */
#pragma once
// A loopback TCP peer for action tests: accepts connections on a free port,
// reads one packet from each and keeps it. It answers nothing; tests deliver
// replies through the event bus themselves.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ferrox::test {

// `body` excludes the four header bytes.
struct CapturedPacket {
  std::uint16_t msgid = 0;
  std::string body;
};

class FakeAccountServer {
 public:
  FakeAccountServer() {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname below reads back which one it was.
    a.sin_port = 0;
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(m_fd, 16);
    socklen_t len = sizeof a;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    // Started last, when the socket is listening and the port is known, so a test can connect as
    // soon as the constructor returns.
    m_thread = std::thread([this] { Serve(); });
  }
  ~FakeAccountServer() {
    // Set before the socket is shut down, so the loop ends once accept wakes. The join must finish
    // before the members that Serve uses are destroyed.
    m_stop = true;
    ::shutdown(m_fd, SHUT_RDWR);
    ::close(m_fd);
    m_thread.join();
  }

  int Port() const { return m_port; }
  // Counts accepted connections, including those that close without sending a full header.
  int Connections() const { return m_connections; }

  /// The next packet received within `timeout`.
  bool Next(CapturedPacket& out, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    std::unique_lock lock(m_mutex);
    if (!m_cv.wait_for(lock, timeout, [&] { return !m_packets.empty(); })) return false;
    out = m_packets.front();
    m_packets.pop_front();
    return true;
  }

 private:
  void Serve() {
    while (!m_stop) {
      const int c = ::accept(m_fd, nullptr, nullptr);
      if (c < 0) return;
      ++m_connections;
      std::string data;
      char buf[4096];
      // One packet: 16-bit little-endian length (header included), 16-bit id, body.
      while (data.size() < 4 || data.size() < static_cast<std::size_t>(Len(data))) {
        // TCP may deliver a packet in pieces, so reading goes on until the stated length has
        // arrived or the sender stops.
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        data.append(buf, static_cast<std::size_t>(n));
      }
      ::close(c);
      if (data.size() < 4) continue;
      CapturedPacket p;
      // The casts to unsigned char prevent sign extension of bytes from 0x80 up. Bytes 0x34 0x12
      // give 0x1234.
      p.msgid =
          static_cast<std::uint16_t>(static_cast<unsigned char>(data[2]) | (static_cast<unsigned char>(data[3]) << 8));
      // A stated length of 10 gives a body of 6 bytes; anything received beyond it is dropped.
      p.body = data.substr(4, Len(data) - 4);
      {
        std::lock_guard lock(m_mutex);
        m_packets.push_back(std::move(p));
      }
      m_cv.notify_all();
    }
  }
  static std::uint16_t Len(const std::string& d) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(d[0]) | (static_cast<unsigned char>(d[1]) << 8));
  }

  int m_fd = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_connections{0};
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<CapturedPacket> m_packets;
};

}  // namespace ferrox::test
