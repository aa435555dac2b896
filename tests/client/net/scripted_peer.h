#pragma once
// A scripted account-server stand-in on a real loopback socket. Connection
// number i (in accept order) follows script i; connections beyond the last
// script follow the last one. Steps run in order on the peer's thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

namespace ferrox::test {

struct PeerStep {
  enum class Kind { ReadRequest, Send, Pause, Close, Reset, StayOpen, Signal, WaitSignal };
  Kind kind;
  std::vector<std::uint8_t> bytes;  // Send
  std::chrono::milliseconds pause{0};
};

class PeerScript {
 public:
  /// Reads one whole request packet and records it.
  PeerScript& ReadRequest();
  /// Writes these bytes as one write (TCP_NODELAY is on).
  PeerScript& Send(std::vector<std::uint8_t> bytes);
  PeerScript& SendHex(const std::string& hex);
  /// Sleeps, so the next Send is very likely a separate read on the client.
  PeerScript& Pause(int ms);
  /// Closes normally (the client sees end of stream).
  PeerScript& Close();
  /// Closes with a reset (the client sees a socket error).
  PeerScript& Reset();
  /// Keeps the connection open until the peer is destroyed.
  PeerScript& StayOpen();
  /// Tells the test that this point was reached (ScriptedPeer::WaitSignal).
  PeerScript& Signal();
  /// Waits until the test calls ScriptedPeer::Release.
  PeerScript& WaitRelease();

  std::vector<PeerStep> steps;
};

class ScriptedPeer {
 public:
  explicit ScriptedPeer(std::vector<PeerScript> scripts);
  ~ScriptedPeer();

  std::uint16_t port() const { return m_port; }

  /// Request packets read so far (header included), in connection accept
  /// order, then read order within a connection.
  std::vector<std::vector<std::uint8_t>> Requests();
  int Accepted() const { return m_accepted; }

  /// Waits up to `timeout` for the n-th Signal step (1-based, over all connections).
  bool WaitSignal(int n, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  void Release();

  /// A loopback port held bound but not listening while this lives, so a
  /// connect to it is refused and no other test can take the port meanwhile.
  class RefusingPort {
   public:
    RefusingPort();
    std::uint16_t port() const { return m_port; }

   private:
    asio::io_context m_io;
    asio::ip::tcp::socket m_socket;
    std::uint16_t m_port = 0;
  };

 private:
  void AcceptLoop();
  void Serve(asio::ip::tcp::socket socket, const PeerScript& script, int index);

  asio::io_context m_io;
  asio::ip::tcp::acceptor m_acceptor;
  std::uint16_t m_port = 0;
  std::vector<PeerScript> m_scripts;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_accepted{0};
  std::thread m_thread;
  std::vector<std::thread> m_conns;

  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<std::pair<int, std::vector<std::uint8_t>>> m_requests;  // (connection, packet)
  std::vector<int> m_openFds;
  int m_signals = 0;
  bool m_released = false;
};

}  // namespace ferrox::test
