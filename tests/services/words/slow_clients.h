#pragma once
// Connections that hold a server's slots as a hostile client would: each
// connects from one of the given loopback source addresses, sends the start
// of a request and then one header byte every `interval`, never finishing.
// A thread does the trickling and notices when the server answers or closes
// (then the connection counts as no longer held). Bounded: everything stops
// and closes when the object is destroyed. Used by tests and the load tool.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ferrox::testing {

/// A TCP connection to 127.0.0.1:`port` from `source` (a 127.x.y.z address); -1 on failure.
inline int ConnectFrom(const std::string& source, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

/// "127.0.0.2", "127.0.0.3", ... (`count` of them).
inline std::vector<std::string> LoopbackSources(int count) {
  std::vector<std::string> out;
  for (int n = 0; n < count; ++n) out.push_back("127.0." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 2));
  return out;
}

class Tricklers {
 public:
  Tricklers(int port, const std::vector<std::string>& sources, int perSource, std::chrono::milliseconds interval)
      : m_interval(interval) {
    static const std::string kStart = "POST /maskword/maskwords.php HTTP/1.1\r\nHost: x\r\nX-Pad: ";
    for (int round = 0; round < perSource; ++round)
      for (const auto& source : sources) {
        const int fd = ConnectFrom(source, port);
        if (fd < 0) continue;
        ::send(fd, kStart.data(), kStart.size(), MSG_NOSIGNAL);
        m_conns.push_back({fd, true});
      }
    m_held = m_conns.size();
    m_thread = std::thread([this] { Loop(); });
  }
  ~Tricklers() {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
    for (const auto& c : m_conns) ::close(c.fd);
  }
  Tricklers(const Tricklers&) = delete;
  Tricklers& operator=(const Tricklers&) = delete;

  size_t Opened() const { return m_conns.size(); }
  /// Connections the server has neither answered nor closed.
  size_t Held() const { return m_held.load(); }
  /// Waits (bounded) until Held() <= `most`; true when it got there.
  bool WaitHeldAtMost(size_t most, std::chrono::milliseconds limit) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (Held() > most && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return Held() <= most;
  }

 private:
  struct Conn {
    int fd;
    bool open;
  };
  void Loop() {
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_wake.wait_for(lock, m_interval, [this] { return m_stop; })) {
      size_t held = 0;
      for (auto& c : m_conns) {
        if (!c.open) continue;
        pollfd p{c.fd, POLLIN, 0};
        char buf[512];
        if (::poll(&p, 1, 0) > 0 && ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT) >= 0) {
          c.open = false;  // answered (408, 503) or closed: the slot is free
          continue;
        }
        if (::send(c.fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
          c.open = false;
          continue;
        }
        ++held;
      }
      m_held = held;
    }
  }

  const std::chrono::milliseconds m_interval;
  std::vector<Conn> m_conns;
  std::atomic<size_t> m_held{0};
  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_stop = false;
  std::thread m_thread;
};

}  // namespace ferrox::testing
