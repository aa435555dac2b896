#pragma once
// The sender and the receiver of NetSocket.
//
// NetSendThread has no thread of its own: the connect-completion thread
// writes through it. NetRecvThread starts one receive thread per connection;
// each loop has its own connection, 8192-byte buffer and stop flag, so older
// loops never share state with the newest. NetRecvThread::JoinAll (called by
// NetSocket::Shutdown) joins every loop it started.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/net/net_connection.h"
#include "client/net/wire/packet_assembler.h"
#include "client/net/wire/pak_head.h"

namespace ferrox {

class NetSocket;

class NetThread {
 public:
  virtual ~NetThread() = default;

  /// Logs name + " thread is closed!!!" and sets the stop request.
  virtual void Stop();

  /// Posts {"Discconnect_Notify", none} to the application object's queue.
  static void NotifyDisconnect();

 protected:
  int m_Length = SIZEOF_MAX_PACKAGE;
  std::mutex m_Lock;
  std::shared_ptr<NetConnection> m_Socket;
  std::atomic<bool> m_bStop{false};
  std::string name;
};

class NetSendThread : public NetThread {
 public:
  /// Takes the connection to write to; logs name + " thread is start!!".
  void Start(std::shared_ptr<NetConnection> socket, std::string name);

  /// Writes all of `data` under m_Lock, blocking. On failure logs
  /// name + ":" + the error, posts the disconnect notice and returns false.
  bool Send(const std::vector<std::uint8_t>& data);
};

class NetRecvThread : public NetThread {
 public:
  ~NetRecvThread() override;

  /// Starts a receive loop on `socket` in a new thread. `client` outlives it.
  /// Packets are delivered tagged with `requestNo`, the request the connection carried.
  void Start(std::shared_ptr<NetConnection> socket, NetSocket* client, std::string name, std::uint64_t requestNo = 0);

  /// Logs, and asks the newest loop to stop after its current receive call.
  void Stop() override;

  /// Interrupts every loop's connection and joins every loop thread.
  void JoinAll();

  /// Loops that have not ended yet.
  std::size_t Running();

 private:
  struct Loop {
    std::shared_ptr<NetConnection> m_Socket;
    NetSocket* m_Client = nullptr;
    PacketAssembler m_Buffer;  // this loop's own 8192-byte buffer
    std::string name;
    std::uint64_t requestNo = 0;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_done{false};
    std::thread m_Thread;
  };

  void Run(Loop& loop);
  void RunLoop(Loop& loop);
  void ReapFinishedLocked();

  NetSocket* m_Client = nullptr;
  std::mutex m_loopsLock;
  std::vector<std::unique_ptr<Loop>> m_loops;  // guarded by m_loopsLock
  Loop* m_current = nullptr;                   // newest loop, guarded by m_loopsLock
};

}  // namespace ferrox
