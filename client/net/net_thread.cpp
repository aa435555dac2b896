/*
 * Writes requests and runs the receive loops. The sender writes on the caller's thread, while each
 * received connection gets a Loop with its own thread, buffer and stop flag. A loop reads, splits
 * the bytes into packets, delivers them through NetSocket, then closes its connection and marks
 * itself done. Finished loops are joined at the next Start or in JoinAll.
 */
#include "client/net/net_thread.h"

#include <algorithm>

#include <asio/write.hpp>

#include "client/net/net_log.h"
#include "client/net/net_socket.h"

namespace ferrox {

void NetThread::Stop() {
  net_log::Net(name + " thread is closed!!!");
  m_bStop = true;
}

void NetThread::NotifyDisconnect() { net_log::PostDisconnect(); }

void NetSendThread::Start(std::shared_ptr<NetConnection> socket, std::string n) {
  // Waits for a Send in progress, so the connection is not swapped during a write.
  std::lock_guard lock(m_Lock);
  m_Socket = std::move(socket);
  // Written once: a receive loop of an older connection may be reading it in Stop.
  if (name != n) name = std::move(n);
  m_bStop = false;
  net_log::Log(name + " thread is start!!");
}

bool NetSendThread::Send(const std::vector<std::uint8_t>& data) {
  asio::error_code ec;
  {
    // The Use declared in the else-if condition stays in scope through the final branch, so it
    // covers the whole write and a Close meanwhile is put off until it ends.
    std::lock_guard lock(m_Lock);
    if (!m_Socket) {
      ec = asio::error::not_connected;
    } else if (NetConnection::Use use(*m_Socket); !use) {
      ec = asio::error::not_connected;  // its receive loop already ended and closed it
    } else {
      asio::write(m_Socket->socket(), asio::buffer(data), ec);
    }
  }
  if (ec) {
    net_log::Log(name + ":" + ec.message());
    NotifyDisconnect();
    return false;
  }
  return true;
}

NetRecvThread::~NetRecvThread() { JoinAll(); }

void NetRecvThread::Start(std::shared_ptr<NetConnection> socket, NetSocket* client, std::string n,
                          std::uint64_t requestNo) {
  std::lock_guard lock(m_loopsLock);
  // One loop is added per connection, so finished ones are cleared here to keep the list from
  // growing.
  ReapFinishedLocked();
  m_bStop = false;
  m_Socket = socket;
  m_Client = client;                   // the same owner every time; each loop keeps its own copy
  if (name != n) name = std::move(n);  // as in NetSendThread::Start
  auto loop = std::make_unique<Loop>();
  loop->m_Socket = std::move(socket);
  loop->name = name;
  loop->m_Client = client;
  loop->requestNo = requestNo;
  // The pointer stays valid when the vector grows, because only the unique_ptrs move and not the
  // Loop objects.
  Loop* raw = loop.get();
  m_loops.push_back(std::move(loop));
  m_current = raw;
  // Started last, once the loop's fields are set. m_loopsLock is still held, so even a loop that
  // ends at once cannot be reaped before m_Thread is assigned.
  raw->m_Thread = std::thread([this, raw] { Run(*raw); });
}

void NetRecvThread::Stop() {
  NetThread::Stop();
  std::lock_guard lock(m_loopsLock);
  // RunLoop reads the loop's own flag and not the one the base Stop sets, so this line is what
  // ends the newest loop.
  if (m_current) m_current->m_bStop = true;
}

void NetRecvThread::JoinAll() {
  // The list is taken out under the lock but joined without it: a loop ending on an error calls
  // DisConnect, whose Stop needs m_loopsLock, and joining with it held would deadlock.
  std::vector<std::unique_ptr<Loop>> loops;
  {
    std::lock_guard lock(m_loopsLock);
    loops.swap(m_loops);
    m_current = nullptr;
    m_Socket.reset();
  }
  // Every loop is woken before the first join, so they wind down together and not one after
  // another.
  for (auto& loop : loops) {
    loop->m_bStop = true;
    loop->m_Socket->Interrupt();
  }
  for (auto& loop : loops) {
    if (loop->m_Thread.joinable()) loop->m_Thread.join();
  }
}

std::size_t NetRecvThread::Running() {
  std::lock_guard lock(m_loopsLock);
  return static_cast<std::size_t>(
      std::count_if(m_loops.begin(), m_loops.end(), [](const std::unique_ptr<Loop>& l) { return !l->m_done; }));
}

void NetRecvThread::ReapFinishedLocked() {
  std::erase_if(m_loops, [this](std::unique_ptr<Loop>& loop) {
    if (!loop->m_done) return false;
    loop->m_Thread.join();  // already past its last statement
    if (m_current == loop.get()) m_current = nullptr;
    return true;
  });
}

void NetRecvThread::Run(Loop& loop) {
  net_log::Net("socket read thread start up!!!");
  RunLoop(loop);
  loop.m_Socket->Close();  // now, or when the sender's write ends
  // Must stay the last statement, since ReapFinishedLocked joins under m_loopsLock as soon as it
  // sees the flag.
  loop.m_done = true;
}

void NetRecvThread::RunLoop(Loop& loop) {
  // Ends when RunLoop returns, before Run calls Close, so this loop's own Use does not delay the
  // closing.
  NetConnection::Use use(*loop.m_Socket);
  if (!use) return;
  asio::ip::tcp::socket& sock = loop.m_Socket->socket();
  PacketAssembler& buffer = loop.m_Buffer;
  bool delivered = false;
  while (!loop.m_bStop) {
    asio::error_code ec;
    std::size_t n = sock.read_some(asio::buffer(buffer.FreeBegin(), buffer.FreeSize()), ec);
    // Peer closed, or a full buffer without one whole packet: end quietly.
    if (ec == asio::error::eof || (!ec && n == 0)) {
      // A close after at least one packet is the normal end of a request, and one after a stop
      // request is expected; neither counts as a failure.
      if (!delivered && !loop.m_bStop) loop.m_Client->NoteFailure(LinkFailure::Stage::Closed, {});
      break;
    }
    if (ec) {
      net_log::Net("socket excption close :recv Failed. " + ec.message());
      // Recorded before the disconnect notice is posted, so its handler can already find the cause
      // in LastFailure.
      if (!loop.m_bStop) loop.m_Client->NoteFailure(LinkFailure::Stage::Receive, ec);
      if (!loop.m_bStop) {
        loop.m_Client->DisConnect();
        NotifyDisconnect();
      }
      return;
    }
    // One read may complete no packet, one or several; the callback runs for each whole one and
    // tags it with this connection's request number.
    auto status = buffer.Commit(n, [&loop, &delivered](const std::uint8_t* data, std::size_t offset) {
      delivered = true;
      loop.m_Client->Deliver(data, offset, loop.requestNo);
    });
    if (status == PacketAssembler::Status::Malformed) {
      // A len of 0 would stall the split and 1-3 would misalign the stream.
      net_log::Net(loop.name + ": packet length " + std::to_string(buffer.MalformedLen()) +
                   " is shorter than its header; connection closed");
      break;
    }
  }
}

}  // namespace ferrox
