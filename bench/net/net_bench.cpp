// Account-server client benchmarks.
//
// ReceivePath: a long stream of mixed catalogue replies pushed through the
// receive loop's own steps (PacketAssembler split, NetMgr::OnRecv copy +
// lookup + decode + post to GameApp's queue), against ParseFromArray of the
// same bodies. Net logging follows DebugTool::current: the "/log" variants
// keep the per-packet "Net--->" line (written and flushed to the log file),
// the others switch it off as a build would. The queue is published (not
// timed) every 64 KB, as the frame pump keeps it short in a running game.
//
// Encode: the bodies of the same stream (decoded once, untimed) encoded
// again, through the library's serialiser (every scalar set on a copy first)
// and through the hand-written reflection encoder; messages and bytes per
// second.
//
// RoundTrip: SendData to a minimal reply peer on loopback (new connection,
// write, reply, delivery on the main thread by the frame pump); median and
// p99 in microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include <asio/read.hpp>
#include <asio/write.hpp>

#include "client/core/debug_tool.h"
#include "client/core/event_dispatch.h"
#include "client/core/game_app.h"
#include "client/net/messages/all_messages.h"
#include "client/net/net_mgr.h"
#include "client/net/wire/catalogue.h"
#include "client/net/wire/packet_assembler.h"
#include "client/net/wire/proto_codec.h"
#include "engine/runtime/engine.h"
#include "hand_encoder.h"
#include "engine/scene/game_object.h"

namespace {

using namespace ferrox;

struct Stream {
  std::vector<std::uint8_t> bytes;
  struct Body {
    std::uint16_t id;
    std::size_t offset, size;  // in bytes
  };
  std::vector<Body> bodies;
};

void Add(Stream& s, std::uint16_t id, const google::protobuf::Message& m) {
  std::string body, error;
  wire::EncodeMessage(m, &body, &error);
  auto p = FramePacket(id, body);
  s.bodies.push_back({id, s.bytes.size() + kPakHeadSize, body.size()});
  s.bytes.insert(s.bytes.end(), p.begin(), p.end());
}

const Stream& MixedStream() {
  static const Stream s = [] {
    Stream s;
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
      switch (rng() % 5) {
        case 0: {
          ProtocolVo::S2CAccountLogin m;
          m.set_bsuccess(1);
          m.set_szserverip("127.0.0.1");
          m.set_wport(9002);
          m.set_nick("player" + std::to_string(i));
          m.set_szsession("0123456789abcdef0123456789abcdef");
          Add(s, 0xFF01, m);
          break;
        }
        case 1: {
          ProtocolVo::S2CUpdatePlayerInfo m;
          m.set_nick("player" + std::to_string(i));
          m.set_uid(100000 + i);
          m.set_killplayercount(rng() % 5000);
          m.set_wingamecount(rng() % 300);
          m.set_totalgamecount(rng() % 600);
          m.set_rankid(rng() % 10000);
          Add(s, 0xFE00, m);
          break;
        }
        case 2: {
          ProtocolVo::S2CRankListResult m;
          for (int k = 0; k < 10; ++k) {
            auto* r = m.add_ranklist();
            r->set_rankid(k + 1);
            r->set_nick("ranked" + std::to_string(k));
            r->set_killcount(9000 - k * 37);
          }
          Add(s, 0x0F01, m);
          break;
        }
        case 3: {
          ProtocolVo::S2CFRXgetFriendAplyListResult m;
          for (int k = 0; k < 4; ++k) {
            auto* a = (k % 2 ? m.add_messagelist() : m.add_aplylist());
            a->set_userid(k);
            a->set_usernick("friend" + std::to_string(k));
            a->set_firendid(77);
            a->set_friendnick("me");
            a->set_createtime(1700000000 + k);
            a->set_message("hello there");
            a->set_mailtype(k % 2 ? 2 : 5);
            a->set_mailid(1000 + k);
          }
          Add(s, 0x0F07, m);
          break;
        }
        default: {
          ProtocolVo::S2CGameResultInfoResult m;
          m.set_rankid(rng() % 1000);
          Add(s, 0x0F00, m);
          break;
        }
      }
    }
    return s;
  }();
  return s;
}

struct Client {
  engine::Engine eng;
  GameApp* app;
  NetMgr mgr;
  Client() { app = &eng.scene().CreateObject("GameApp").AddComponent<GameApp>(); }
  void Drain() {
    while (app->pendingCount() > 0) app->Update();
  }
};

void ReceivePath(benchmark::State& state, bool netLog) {
  DebugTool::current = netLog ? DebugTool::Debug_FULL : (DebugTool::Debug_FULL & ~DebugTool::Debug_Net);
  const Stream& s = MixedStream();
  Client c;
  const std::size_t readSize = 1460;        // a typical segment per read
  const std::size_t drainEvery = 64 << 10;  // the frame pump keeps the queue short
  for (auto _ : state) {
    PacketAssembler buffer;
    std::size_t pos = 0, lastDrain = 0;
    while (pos < s.bytes.size()) {
      std::size_t n = std::min({readSize, buffer.FreeSize(), s.bytes.size() - pos});
      std::memcpy(buffer.FreeBegin(), s.bytes.data() + pos, n);
      pos += n;
      buffer.Commit(n, [&](const std::uint8_t* b, std::size_t off) { c.mgr.OnRecv(b, off); });
      if (pos - lastDrain >= drainEvery) {
        state.PauseTiming();
        c.Drain();  // publishing is the frame's work, not the receive path's
        state.ResumeTiming();
        lastDrain = pos;
      }
    }
    state.PauseTiming();
    c.Drain();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * s.bodies.size());
  state.SetBytesProcessed(state.iterations() * s.bytes.size());
  DebugTool::current = DebugTool::Debug_FULL;
}
BENCHMARK_CAPTURE(ReceivePath, nolog, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReceivePath, log, true)->Unit(benchmark::kMillisecond);

void ProtobufParseFromArray(benchmark::State& state) {
  const Stream& s = MixedStream();
  for (auto _ : state) {
    for (const auto& b : s.bodies) {
      std::unique_ptr<google::protobuf::Message> m;
      switch (b.id) {
        case 0xFF01:
          m = std::make_unique<ProtocolVo::S2CAccountLogin>();
          break;
        case 0xFE00:
          m = std::make_unique<ProtocolVo::S2CUpdatePlayerInfo>();
          break;
        case 0x0F01:
          m = std::make_unique<ProtocolVo::S2CRankListResult>();
          break;
        case 0x0F07:
          m = std::make_unique<ProtocolVo::S2CFRXgetFriendAplyListResult>();
          break;
        default:
          m = std::make_unique<ProtocolVo::S2CGameResultInfoResult>();
          break;
      }
      bool ok = m->ParseFromArray(s.bytes.data() + b.offset, static_cast<int>(b.size));
      benchmark::DoNotOptimize(ok);
    }
  }
  state.SetItemsProcessed(state.iterations() * s.bodies.size());
  state.SetBytesProcessed(state.iterations() * s.bytes.size());
}
BENCHMARK(ProtobufParseFromArray)->Unit(benchmark::kMillisecond);

void Encode(benchmark::State& state, bool library) {
  const Stream& s = MixedStream();
  std::vector<std::unique_ptr<google::protobuf::Message>> messages;
  for (const auto& b : s.bodies) {
    messages.emplace_back(wire::FindById(b.id)->response->New());
    std::string error;
    wire::DecodeMessage(s.bytes.data() + b.offset, b.size, messages.back().get(), &error);
  }
  std::string out, error;
  for (const auto& m : messages) {
    std::string a, b;
    wire::EncodeMessage(*m, &a, &error);
    bench::EncodeMessageByHand(*m, &b, &error);
    if (a != b) {
      state.SkipWithError(("the two encoders disagree on " + m->GetTypeName()).c_str());
      return;
    }
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const auto& m : messages) {
      out.clear();
      const bool ok = library ? wire::EncodeMessage(*m, &out, &error) : bench::EncodeMessageByHand(*m, &out, &error);
      benchmark::DoNotOptimize(ok);
      bytes += out.size();
    }
  }
  state.SetItemsProcessed(state.iterations() * messages.size());
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK_CAPTURE(Encode, library, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Encode, hand_written, false)->Unit(benchmark::kMillisecond);

// Accepts, reads one request packet, answers with a rank-id reply, closes.
class ReplyPeer {
 public:
  ReplyPeer() : m_acceptor(m_io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
    m_thread = std::thread([this] {
      std::vector<std::uint8_t> reply = {0x06, 0x00, 0x02, 0x0F, 0x08, 0x2A};
      while (!m_stop) {
        asio::error_code ec;
        asio::ip::tcp::socket s = m_acceptor.accept(ec);
        if (ec || m_stop) return;
        s.set_option(asio::ip::tcp::no_delay(true), ec);
        std::uint8_t head[4];
        if (asio::read(s, asio::buffer(head), ec) != 4) continue;
        std::vector<std::uint8_t> rest(ReadU16Le(head) - 4);
        asio::read(s, asio::buffer(rest), ec);
        asio::write(s, asio::buffer(reply), ec);
        s.shutdown(asio::socket_base::shutdown_both, ec);
      }
    });
  }
  ~ReplyPeer() {
    m_stop = true;
    ::shutdown(m_acceptor.native_handle(), SHUT_RDWR);
    m_thread.join();
  }
  std::uint16_t port() const { return m_acceptor.local_endpoint().port(); }

 private:
  asio::io_context m_io;
  asio::ip::tcp::acceptor m_acceptor;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

void RoundTrip(benchmark::State& state) {
  DebugTool::current = DebugTool::Debug_FULL & ~DebugTool::Debug_Net;
  ReplyPeer peer;
  Client c;
  int received = 0;
  EventDispatch::instance().AddEvent("Enum_S2CRankIdInfoResult",
                                     EventHandler(&c, 1, [&](const engine::ParamArr&) { ++received; }));
  c.mgr.ConnectAccServer("127.0.0.1", peer.port());
  std::vector<double> us;
  std::chrono::steady_clock::time_point tc;
  std::vector<double> conn_us;
  c.mgr.accsocket()->SetBeforeSendHook([&] { tc = std::chrono::steady_clock::now(); });
  for (auto _ : state) {
    int before = received;
    auto t0 = std::chrono::steady_clock::now();
    C2CRankIdInfoRequest req;
    req.data.set_userid(7);
    c.mgr.SendData(req);
    // Frames back to back, yielding between them: a spinning main thread
    // would starve the network threads on a loaded machine.
    while (received == before) {
      c.eng.Step(1.0f / 60);
      std::this_thread::yield();
    }
    auto t1 = std::chrono::steady_clock::now();
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    conn_us.push_back(std::chrono::duration<double, std::micro>(tc - t0).count());
    state.PauseTiming();
    while (c.mgr.accsocket()->isConnecting) std::this_thread::yield();
    state.ResumeTiming();
  }
  std::sort(us.begin(), us.end());
  if (!us.empty()) {
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    std::sort(conn_us.begin(), conn_us.end());
    state.counters["connected_median_us"] = conn_us[conn_us.size() / 2];  // SendData to connect completion
  }
  EventDispatch::instance().RemoveEvent("Enum_S2CRankIdInfoResult", EventHandler(&c, 1, nullptr));
  DebugTool::current = DebugTool::Debug_FULL;
}
BENCHMARK(RoundTrip)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// The floor on this machine: the same exchange with a blocking socket on the
// calling thread (no I/O threads, no queue, no frame pump).
void RawBlockingRoundTrip(benchmark::State& state) {
  ReplyPeer peer;
  asio::io_context io;
  asio::ip::tcp::endpoint ep(asio::ip::address_v4::loopback(), peer.port());
  std::vector<std::uint8_t> request = {0x06, 0x00, 0x02, 0x0F, 0x08, 0x07};
  std::vector<double> us;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    asio::ip::tcp::socket s(io);
    s.connect(ep);
    asio::write(s, asio::buffer(request));
    std::uint8_t reply[6];
    asio::read(s, asio::buffer(reply));
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(us.begin(), us.end());
  if (!us.empty()) {
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  }
}
BENCHMARK(RawBlockingRoundTrip)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
