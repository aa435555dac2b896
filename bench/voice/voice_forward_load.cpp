// ferrox-voice-load — bounded loopback load for the voice server: rooms of
// players, half of each room on one side (listening to group 70), half on the
// other (50); a few talkers per room send 50 frames a second into their
// side's group, on their voice room's phase of the 20 ms frame in the
// server's clock, as VoiceClient::NextFrameDueMs puts them (--spread-phases:
// at unrelated moments instead). The voice server runs in this process on its own thread (pin
// it with --server-core); the clients run on --threads threads, each with one
// ENet socket for its share of the players. Prints frames forwarded per
// second, the forwarding delay (talker send to listener receive, both on
// loopback) and the server thread's CPU use.
#include <CLI/CLI.hpp>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "cli/command_line.h"
#include "roomnet/enet_util.h"
#include "roomnet/protocol.h"
#include "roomnet/room_client.h"
#include "roomnet/voice/server_clock.h"
#include "roomnet/voice/voice_control.h"
#include "roomnet/voice/voice_frame.h"
#include "services/room/voice_server.h"

namespace {

using Clock = std::chrono::steady_clock;
std::int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

void Pin(int core) {
  if (core < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(core, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

double ThreadCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Options {
  int rooms = 100, roomSize = 30, talkers = 4, threads = 4, seconds = 10, serverCore = -1, firstClientCore = -1;
  int payload = 60;  // bytes: a 20 ms frame at 24 kbit/s
  bool allGroupZero = false;
  bool spreadPhases = false;
  int tickUs = 500;  // as ferrox-room-server --voice-tick-us
  int holdMs = roomserver::VoiceServerSettings{}.holdMs;
};

struct Client {
  ENetPeer* peer = nullptr;
  std::vector<std::uint8_t> ticket;
  std::uint8_t group = 0;
  bool talker = false, joined = false, clocked = false;
  int phaseMs = 0;
  voice::ServerClock clock;  // as VoiceClient's: pings after joining, the quickest answer of the last few
  std::int64_t nextPingMs = 0;
  std::int64_t nextSend = 0;
  std::uint16_t sequence = 0;
};

struct ThreadResult {
  std::vector<std::int32_t> delaysUs;
  std::uint64_t sent = 0, received = 0;
  std::atomic<int> joined{0};  ///< in their voice room with the server's clock read
};

void SendControl(ENetPeer* peer, const voice::VoiceControl& m) {
  std::vector<std::uint8_t> bytes;
  voice::EncodeVoiceControl(m, bytes);
  roomnet::SendPacket(peer, roomnet::kReliableChannel,
                      enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
}

// One client thread: connects its players, waits until every thread is in,
// then talks and listens until `stopAt`.
void RunClients(const Options& o, std::vector<Client>& clients, std::uint16_t port, std::atomic<int>& ready,
                int threadCount, std::atomic<std::int64_t>& startAt, ThreadResult& out, int core) {
  Pin(core);
  roomnet::EnetHostPtr host(enet_host_create(nullptr, clients.size() + 1, roomnet::kChannelCount, 0, 0));
  roomnet::EnlargeSocketBuffers(host.get());
  ENetAddress addr{};
  roomnet::ResolveAddress("127.0.0.1", port, addr);
  for (auto& c : clients) {
    c.peer = enet_host_connect(host.get(), &addr, roomnet::kChannelCount, 0);
    c.peer->data = &c;
  }
  std::vector<std::uint8_t> frame;
  bool counted = false;
  const auto handle = [&](ENetEvent& ev) {
    Client* c = static_cast<Client*>(ev.peer->data);
    if (ev.type == ENET_EVENT_TYPE_CONNECT) {
      auto hello = voice::VoiceControl::Of(voice::VoiceControl::Type::Hello);
      hello.ticket = c->ticket;
      SendControl(c->peer, hello);
      auto listen = voice::VoiceControl::Of(voice::VoiceControl::Type::Listen);
      if (c->group) listen.groups = {c->group};
      SendControl(c->peer, listen);
    } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
      if (ev.channelID == roomnet::kStreamChannel) {
        ++out.received;
        std::int64_t stamp = 0;
        if (ev.packet->dataLength >= voice::kVoiceFrameHeaderSize + 8)
          std::memcpy(&stamp, ev.packet->data + voice::kVoiceFrameHeaderSize, 8);
        if (stamp > 0) out.delaysUs.push_back(std::int32_t(std::min<std::int64_t>(NowUs() - stamp, 1 << 30)));
      } else {
        voice::VoiceControl m;
        std::string error;
        if (!voice::DecodeVoiceControl(ev.packet->data, ev.packet->dataLength, m, error)) {
        } else if (m.type == voice::VoiceControl::Type::Joined && !c->joined) {
          c->joined = true;
          c->phaseMs = m.phaseMs;
        } else if (m.type == voice::VoiceControl::Type::Pong && !c->clocked) {
          c->clock.Add(m.clientTimeMs, m.serverTimeMs, NowUs() / 1000);
          if (c->clock.samples() >= 4) {
            c->clocked = true;
            ++out.joined;
          }
        }
      }
      enet_packet_destroy(ev.packet);
    }
  };
  for (;;) {
    ENetEvent ev;
    while (enet_host_service(host.get(), &ev, 1) > 0) handle(ev);
    const std::int64_t nowMs = NowUs() / 1000;
    for (auto& c : clients)
      if (c.joined && !c.clocked && nowMs >= c.nextPingMs) {
        c.nextPingMs = nowMs + 250;
        auto ping = voice::VoiceControl::Of(voice::VoiceControl::Type::Ping);
        ping.clientTimeMs = nowMs;
        SendControl(c.peer, ping);
      }
    if (!counted && out.joined.load() == int(clients.size())) {
      counted = true;
      ready.fetch_add(1);
    }
    if (ready.load() == threadCount && startAt.load() > 0) break;
  }
  const std::int64_t start = startAt.load(), stopAt = start + std::int64_t(o.seconds) * 1000000;
  std::size_t k = 0;
  for (auto& c : clients) {
    if (!c.talker) continue;
    if (o.spreadPhases)  // spread over the 20 ms frame so the load is even
      c.nextSend = start + std::int64_t((k++ * 7919) % 20000);
    else
      c.nextSend = roomnet::NextStreamWriteMs(start / 1000, *c.clock.offsetMs(), c.phaseMs, 50) * 1000;
  }
  // As VoiceClient, every player pings every 2 s (spread over the interval):
  // a quiet listener would otherwise be dropped as silent after 15 s.
  const std::int64_t pingEveryMs = 2000;  // VoiceClientSettings::pingIntervalMs
  for (std::size_t i = 0; i < clients.size(); ++i)
    clients[i].nextPingMs = start / 1000 + std::int64_t(i * 7919 % std::size_t(pingEveryMs));
  while (NowUs() < stopAt) {
    const std::int64_t now = NowUs();
    for (auto& c : clients) {
      if (now / 1000 >= c.nextPingMs) {
        c.nextPingMs += pingEveryMs;
        auto ping = voice::VoiceControl::Of(voice::VoiceControl::Type::Ping);
        ping.clientTimeMs = now / 1000;
        SendControl(c.peer, ping);
      }
      if (!c.talker || now < c.nextSend) continue;
      c.nextSend += 20000;
      voice::VoiceFrame f;
      f.group = c.group;
      f.sequence = c.sequence++;
      f.payload.assign(std::size_t(o.payload), 0x55);
      const std::int64_t stamp = NowUs();
      std::memcpy(f.payload.data(), &stamp, 8);
      frame.clear();
      voice::EncodeVoiceFrame(f, frame);
      roomnet::SendPacket(c.peer, roomnet::kStreamChannel,
                          enet_packet_create(frame.data(), frame.size(), ENET_PACKET_FLAG_UNSEQUENCED));
      ++out.sent;
    }
    ENetEvent ev;
    int r = enet_host_service(host.get(), &ev, 0);
    while (r > 0) {
      handle(ev);
      r = enet_host_check_events(host.get(), &ev);
    }
    enet_host_flush(host.get());
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // Drain what is still in flight, then leave.
  const std::int64_t drainUntil = NowUs() + 200000;
  ENetEvent ev;
  while (NowUs() < drainUntil)
    while (enet_host_service(host.get(), &ev, 5) > 0) handle(ev);
  for (auto& c : clients) enet_peer_disconnect_now(c.peer, 0);
  enet_host_flush(host.get());
}

double Percentile(std::vector<std::int32_t>& v, double p) {
  if (v.empty()) return 0;
  const std::size_t i = std::min(v.size() - 1, std::size_t(p / 100.0 * double(v.size())));
  std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(i), v.end());
  return v[i] / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"ferrox-voice-load: loopback load for the voice server (frames forwarded per second, delay, CPU)"};
  Options o;
  app.add_option("--rooms", o.rooms, "voice rooms")->check(CLI::Range(1, 400))->capture_default_str();
  app.add_option("--room-size", o.roomSize, "players per room, half per side")
      ->check(CLI::Range(2, 100))
      ->capture_default_str();
  app.add_option("--talkers", o.talkers, "talkers per room, alternating sides")
      ->check(CLI::Range(1, 100))
      ->capture_default_str();
  app.add_option("--threads", o.threads, "client threads")->check(CLI::Range(1, 32))->capture_default_str();
  app.add_option("--seconds", o.seconds, "measured seconds")->check(CLI::Range(1, 120))->capture_default_str();
  app.add_option("--server-core", o.serverCore, "CPU core for the voice server thread (-1: any)")
      ->capture_default_str();
  app.add_option("--client-cores", o.firstClientCore, "first CPU core of the client threads (-1: any)")
      ->capture_default_str();
  app.add_option("--payload", o.payload, "Opus bytes per frame")->check(CLI::Range(8, 1275))->capture_default_str();
  app.add_option("--tick-us", o.tickUs, "shortest voice server frame (ferrox-room-server --voice-tick-us)")
      ->capture_default_str();
  app.add_option("--hold-ms", o.holdMs,
                 "how long a room's first frame waits for the others (ferrox-room-server --voice-hold-ms)")
      ->check(CLI::Range(0, 20))
      ->capture_default_str();
  app.add_flag("--group-zero", o.allGroupZero, "every talker talks to group 0 (everyone in the room hears)");
  app.add_flag("--spread-phases", o.spreadPhases,
               "talkers send at unrelated moments, not on their voice room's phase of the server clock");
  if (auto rc = ferrox::cli::Parse(app, argc, argv)) return *rc;
  if (o.talkers > o.roomSize) o.talkers = o.roomSize;
  const int players = o.rooms * o.roomSize;
  if (players > 4000) {
    std::fprintf(stderr, "ferrox-voice-load: at most 4000 players (rooms x room size)\n");
    return 2;
  }

  roomserver::VoiceTickets tickets;
  roomserver::VoiceServerSettings vs;
  vs.port = 0;
  vs.maxPeers = players + 16;
  vs.holdMs = o.holdMs;
  roomserver::VoiceServer server(vs, tickets, {});
  if (!server.Start()) return 1;

  std::vector<std::vector<Client>> perThread(std::size_t(o.threads));
  std::int64_t expectedPerFrame = 0;
  for (int r = 0; r < o.rooms; ++r) {
    int talkersPlaced = 0;
    for (int a = 1; a <= o.roomSize; ++a) {
      Client c;
      c.ticket = tickets.Issue("room" + std::to_string(r), a, std::to_string(r * 1000 + a));
      c.group = a % 2 ? 70 : 50;
      c.talker = talkersPlaced < o.talkers;
      if (c.talker) {
        ++talkersPlaced;
        // a frame reaches the other players of its side, or all the others in group 0
        expectedPerFrame += o.allGroupZero ? o.roomSize - 1 : (o.roomSize + (a % 2)) / 2 - 1;
      }
      if (o.allGroupZero && c.talker) c.group = 0;
      perThread[std::size_t((r * o.roomSize + a) % o.threads)].push_back(std::move(c));
    }
  }

  std::atomic<bool> stop{false};
  double serverCpu0 = 0, serverCpu1 = 0;
  std::uint64_t datagrams0 = 0, datagrams1 = 0;
  std::atomic<std::int64_t> startAt{0};
  std::vector<std::int32_t> frameUs;  // the server's frames while measuring
  std::thread serverThread([&] {
    Pin(o.serverCore);
    bool measuring = false;
    std::int64_t end = 0;
    while (!stop.load()) {
      const std::int64_t frameStart = NowUs();
      server.Service(frameStart / 1000, 1);
      const std::int64_t spent = NowUs() - frameStart;
      if (measuring && end > 0) frameUs.push_back(std::int32_t(spent));
      if (spent < o.tickUs) std::this_thread::sleep_for(std::chrono::microseconds(o.tickUs - spent));
      const std::int64_t s = startAt.load();
      if (!measuring && s > 0 && NowUs() >= s) {
        measuring = true;
        serverCpu0 = ThreadCpuSeconds();
        datagrams0 = server.stats().datagramsOut;
        end = s + std::int64_t(o.seconds) * 1000000;
      }
      if (measuring && end > 0 && NowUs() >= end) {
        serverCpu1 = ThreadCpuSeconds();
        datagrams1 = server.stats().datagramsOut;
        end = 0;
      }
    }
  });

  std::atomic<int> ready{0};
  std::vector<ThreadResult> results(std::size_t(o.threads));
  std::vector<std::thread> threads;
  const std::int64_t t0 = NowUs();
  // Talk starts once every player is in its voice room.
  for (int t = 0; t < o.threads; ++t)
    threads.emplace_back([&, t] {
      RunClients(o, perThread[std::size_t(t)], server.port(), ready, o.threads, startAt, results[std::size_t(t)],
                 o.firstClientCore < 0 ? -1 : o.firstClientCore + t);
    });
  while (ready.load() < o.threads) {
    if (NowUs() - t0 > 60000000) {
      int in = 0;
      for (const auto& r : results) in += r.joined.load();
      std::fprintf(stderr,
                   "ferrox-voice-load: after 60 s only %d of %d players are in their voice room with the server's "
                   "clock read\n",
                   in, players);
      stop = true;
      serverThread.join();
      for (auto& th : threads) th.detach();
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::int64_t start = NowUs() + 100000;
  startAt.store(start);
  for (auto& th : threads) th.join();
  stop = true;
  serverThread.join();

  std::vector<std::int32_t> delays;
  std::uint64_t sent = 0, received = 0;
  for (auto& r : results) {
    sent += r.sent;
    received += r.received;
    delays.insert(delays.end(), r.delaysUs.begin(), r.delaysUs.end());
  }
  const auto& st = server.stats();
  const double secs = o.seconds;
  std::printf("voice load: %d rooms of %d, %d talkers each at 50 frames/s (%s), %d client threads, %d s\n", o.rooms,
              o.roomSize, o.talkers, o.allGroupZero ? "group 0" : "side groups 50/70", o.threads, o.seconds);
  std::printf(
      "  frames sent %.0f/s, forwarded %.0f/s (expected %.0f/s), received %.0f/s; rate-limited %llu, malformed %llu\n",
      double(sent) / secs, double(st.deliveries) / secs, double(expectedPerFrame) * 50.0, double(received) / secs,
      (unsigned long long)st.rateLimited, (unsigned long long)st.malformed);
  std::printf("  datagrams out %.0f/s while measuring; %llu refused by a full socket\n",
              double(datagrams1 - datagrams0) / secs, (unsigned long long)st.sendDrops);
  std::printf("  forwarding delay (send to receive): p50 %.2f ms, p99 %.2f ms, p99.9 %.2f ms over %zu frames\n",
              Percentile(delays, 50), Percentile(delays, 99), Percentile(delays, 99.9), delays.size());
  std::printf(
      "  server thread CPU: %.2f core-seconds per second; its frames (read, forward, send): p50 %.3f ms, "
      "p99 %.3f ms, max %.3f ms over %zu frames\n",
      (serverCpu1 - serverCpu0) / secs, Percentile(frameUs, 50), Percentile(frameUs, 99), Percentile(frameUs, 100),
      frameUs.size());
  return 0;
}
