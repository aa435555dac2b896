// ferrox-room-attack — bounded hostile-client figures for ferrox-room-server on
// loopback. It starts the server itself (--server-bin) so that it can read the
// server's resident memory, runs one attack, then tries good clients.
//   props:  N clients in one room keep setting large room and player
//           properties and buffered calls for S seconds; prints the server's
//           RSS growth and whether (and how fast) a fresh client can join.
//   silent: K peers from one address connect and never say hello (a byte of
//           garbage every --garbage-ms, reconnecting when dropped) for T
//           seconds; prints the slots they hold and whether 3 good clients
//           from 127.0.0.1 connect.
#include <CLI/CLI.hpp>
#include <enet/enet.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/command_line.h"
#include "roomnet/enet_util.h"
#include "roomnet/room_client.h"

namespace {

using roomnet::RoomClient;
using roomnet::TargetGroup;
using roomnet::Value;

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Options {
  std::string serverBin;
  std::string mode = "props";
  int clients = 4;
  int seconds = 10;
  int valueBytes = 8192;
  int peers = 200;
  int maxPlayers = 50;
  std::string from = "127.0.0.2";
  int garbageMs = 2000;
  std::string appVersion = "1.46";
};

/// The server under attack, started on a free loopback port with its output in a file.
class Server {
 public:
  bool Start(const std::string& bin, int maxPlayers) {
    m_log = "/tmp/ferrox-room-attack-" + std::to_string(getpid()) + ".log";
    m_pid = fork();
    if (m_pid == 0) {
      if (!freopen(m_log.c_str(), "w", stdout)) _exit(126);
      dup2(fileno(stdout), fileno(stderr));
      const std::string players = std::to_string(maxPlayers);
      execl(bin.c_str(), bin.c_str(), "--listen", "127.0.0.1:0", "--log-level", "error", "--max-players",
            players.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 200 && m_pid > 0; ++i) {
      std::ifstream in(m_log);
      std::string line;
      while (std::getline(in, line)) {
        const auto at = line.find("listening on 127.0.0.1:");
        if (at != std::string::npos) {
          m_port = std::stoi(line.substr(at + 23));
          return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  ~Server() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
    if (!m_log.empty()) std::remove(m_log.c_str());
  }
  /// VmRSS in KiB, 0 when the process is gone.
  long RssKb() const {
    std::ifstream in("/proc/" + std::to_string(m_pid) + "/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
  }
  bool Alive() const { return m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }
  std::uint16_t port() const { return std::uint16_t(m_port); }

 private:
  pid_t m_pid = -1;
  int m_port = 0;
  std::string m_log;
};

struct Listener : roomnet::RoomListener {
  bool joinFailed = false, connectFailed = false;
  std::string why;
  void OnJoinRoomFailed(roomnet::ErrorCode, const std::string& message) override {
    joinFailed = true;
    why = message;
  }
  void OnFailedToConnect(roomnet::DisconnectCause) override { connectFailed = true; }
};

struct Client {
  Listener listener;
  std::unique_ptr<RoomClient> rc;
  explicit Client(const std::string& user) {
    roomnet::RoomClientSettings s;
    s.userId = user;
    s.nickname = user;
    rc = std::make_unique<RoomClient>(listener, s);
  }
};

/// Services every client (and `extra`) until done() or the time runs out; false on time-out.
template <typename Done, typename Extra>
bool PumpUntil(std::vector<std::unique_ptr<Client>>& clients, int timeoutMs, Done done, Extra extra) {
  const std::int64_t end = NowMs() + timeoutMs;
  while (NowMs() < end) {
    for (auto& c : clients) c->rc->Service(NowMs());
    extra();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

std::string Mb(long kb) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f MB", double(kb) / 1024.0);
  return buf;
}

int RunProps(const Options& o, Server& server) {
  std::vector<std::unique_ptr<Client>> attackers;
  for (int i = 0; i < o.clients; ++i) {
    attackers.push_back(std::make_unique<Client>("attacker" + std::to_string(i)));
    attackers.back()->rc->Connect(server.Address(), o.appVersion);
  }
  auto all = [&](roomnet::ClientState s) {
    for (auto& c : attackers)
      if (c->rc->clientState() != s) return false;
    return true;
  };
  if (!PumpUntil(
          attackers, 10000, [&] { return all(roomnet::ClientState::ConnectedToMaster); }, [] {})) {
    std::printf("attackers could not connect\n");
    return 1;
  }
  for (auto& c : attackers) c->rc->JoinOrCreateRoom("attack", {});
  if (!PumpUntil(
          attackers, 10000, [&] { return all(roomnet::ClientState::Joined); }, [] {})) {
    std::printf("attackers could not join one room\n");
    return 1;
  }
  std::vector<int> views;
  for (auto& c : attackers) views.push_back(c->rc->AllocateViewId());
  const long rss0 = server.RssKb();
  long peak = rss0;
  const std::string big(std::size_t(o.valueBytes), 'x');
  std::uint64_t key = 0, sent = 0;
  std::int64_t nextRound = NowMs();
  // A round every 10 ms: three reliable operations per client, under the default call-rate limit.
  PumpUntil(
      attackers, o.seconds * 1000, [] { return false; },
      [&] {
        if (NowMs() < nextRound) return;
        nextRound += 10;
        for (std::size_t i = 0; i < attackers.size(); ++i) {
          RoomClient& rc = *attackers[i]->rc;
          if (!rc.inRoom()) continue;
          const std::string k = std::to_string(key++);
          sent += rc.SetRoomProperties({{"r" + k, Value(big)}});
          sent += rc.SetLocalPlayerProperties({{"p" + k, Value(big)}});
          sent += rc.RemoteCall(views[i], "fill", TargetGroup::OthersBuffered, {Value(big)});
        }
        peak = std::max(peak, server.RssKb());
      });
  const long rss1 = server.RssKb();
  int stillIn = 0;
  for (auto& c : attackers) stillIn += c->rc->inRoom() ? 1 : 0;
  std::printf("props: %d clients, %d s, %d-byte values, %llu operations sent, %d still in the room\n", o.clients,
              o.seconds, o.valueBytes, static_cast<unsigned long long>(sent), stillIn);
  std::printf("server RSS: %s before, %s after (peak %s), growth %s\n", Mb(rss0).c_str(), Mb(rss1).c_str(),
              Mb(peak).c_str(), Mb(rss1 - rss0).c_str());

  std::vector<std::unique_ptr<Client>> good;
  good.push_back(std::make_unique<Client>("good"));
  RoomClient& g = *good.front()->rc;
  const std::int64_t t0 = NowMs();
  g.Connect(server.Address(), o.appVersion);
  auto keepAttackersAlive = [&] {
    for (auto& c : attackers) c->rc->Service(NowMs());
  };
  bool joinSent = false;
  const bool done = PumpUntil(
      good, 20000,
      [&] {
        if (!joinSent && g.clientState() == roomnet::ClientState::ConnectedToMaster) joinSent = g.JoinRoom("attack");
        return g.inRoom() || good.front()->listener.joinFailed || good.front()->listener.connectFailed;
      },
      keepAttackersAlive);
  const std::int64_t ms = NowMs() - t0;
  if (g.inRoom())
    std::printf("fresh client joined the room in %lld ms\n", static_cast<long long>(ms));
  else if (good.front()->listener.joinFailed)
    std::printf("fresh client refused after %lld ms: %s\n", static_cast<long long>(ms),
                good.front()->listener.why.c_str());
  else
    std::printf("fresh client did not join (%s after %lld ms)\n", done ? "connect failed" : "timed out",
                static_cast<long long>(ms));
  std::printf("server %s\n", server.Alive() ? "still running" : "DIED");
  return 0;
}

/// Raw ENet peers from one address that never say hello.
struct Silent {
  roomnet::EnetHostPtr host;
  std::vector<ENetPeer*> peers;
  std::vector<std::int64_t> since;  ///< when each peer was first seen connected, -1: not
  ENetAddress server{};
  int most = 0;

  Silent(const std::string& from, std::uint16_t port, int count) {
    ENetAddress bind{};
    roomnet::ResolveAddress(from, 0, bind);
    host.reset(enet_host_create(&bind, std::size_t(count), roomnet::kChannelCount, 0, 0));
    roomnet::ResolveAddress("127.0.0.1", port, server);
    peers.assign(std::size_t(count), nullptr);
    since.assign(std::size_t(count), -1);
  }
  void Step(bool garbage) {
    ENetEvent ev;
    while (enet_host_service(host.get(), &ev, 0) > 0) {
      if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
      if (ev.type == ENET_EVENT_TYPE_DISCONNECT)
        for (auto& p : peers)
          if (p == ev.peer) p = nullptr;
    }
    const std::int64_t now = NowMs();
    for (std::size_t i = 0; i < peers.size(); ++i) {
      ENetPeer*& p = peers[i];
      if (!p) p = enet_host_connect(host.get(), &server, roomnet::kChannelCount, 0);
      const bool up = p && p->state == ENET_PEER_STATE_CONNECTED;
      if (!up) since[i] = -1;
      if (up && since[i] < 0) since[i] = now;
      if (up && garbage) {
        const std::uint8_t junk[] = {0xff};
        roomnet::SendPacket(p, 0, enet_packet_create(junk, sizeof junk, ENET_PACKET_FLAG_RELIABLE));
      }
    }
    enet_host_flush(host.get());
    most = std::max(most, Held());
  }
  /// Peers connected for a second or more: a peer the server drops at once is not holding a slot.
  int Held() const {
    const std::int64_t now = NowMs();
    int n = 0;
    for (auto t : since) n += t >= 0 && now - t >= 1000 ? 1 : 0;
    return n;
  }
};

int RunSilent(const Options& o, Server& server) {
  Silent silent(o.from, server.port(), o.peers);
  if (!silent.host) {
    std::printf("cannot bind %s\n", o.from.c_str());
    return 1;
  }
  std::int64_t nextGarbage = NowMs() + o.garbageMs;
  auto step = [&] {
    const bool garbage = o.garbageMs > 0 && NowMs() >= nextGarbage;
    if (garbage) nextGarbage += o.garbageMs;
    silent.Step(garbage);
  };
  std::vector<std::unique_ptr<Client>> none;
  PumpUntil(
      none, o.seconds * 1000, [] { return false; }, step);
  const int heldAtEnd = silent.Held();
  std::printf(
      "silent: %d peers from %s, %d s, garbage every %d ms, server of %d players (%d slots): %d slots held "
      "(connected 1 s or more) at the end, at most %d\n",
      o.peers, o.from.c_str(), o.seconds, o.garbageMs, o.maxPlayers, o.maxPlayers + 16, heldAtEnd, silent.most);

  std::vector<std::unique_ptr<Client>> good;
  for (int i = 0; i < 3; ++i) {
    good.push_back(std::make_unique<Client>("good" + std::to_string(i)));
    good.back()->rc->Connect(server.Address(), o.appVersion);
  }
  std::vector<std::int64_t> at(3, -1);
  const std::int64_t t0 = NowMs();
  PumpUntil(
      good, 10000,
      [&] {
        bool all = true;
        for (std::size_t i = 0; i < good.size(); ++i) {
          const auto s = good[i]->rc->clientState();
          if (at[i] < 0 && s == roomnet::ClientState::ConnectedToMaster) at[i] = NowMs() - t0;
          all = all && (at[i] >= 0 || good[i]->listener.connectFailed);
        }
        return all;
      },
      step);
  int ok = 0;
  std::int64_t slowest = 0;
  for (auto t : at)
    if (t >= 0) {
      ++ok;
      slowest = std::max(slowest, t);
    }
  std::printf("good clients connected: %d of 3", ok);
  if (ok) std::printf(" (slowest %lld ms)", static_cast<long long>(slowest));
  std::printf("; attack still holds %d slots; server %s\n", silent.Held(), server.Alive() ? "still running" : "DIED");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"ferrox-room-attack: bounded hostile-client figures for ferrox-room-server on loopback"};
  Options o;
  app.add_option("--server-bin", o.serverBin, "ferrox-room-server binary to start and attack")->required();
  app.add_option("--mode", o.mode, "props or silent")->check(CLI::IsMember({"props", "silent"}))->capture_default_str();
  app.add_option("--clients", o.clients, "props: attacking clients")->check(CLI::Range(1, 32))->capture_default_str();
  app.add_option("--seconds", o.seconds, "length of the attack")->check(CLI::Range(1, 120))->capture_default_str();
  app.add_option("--value-bytes", o.valueBytes, "props: bytes of each property value and call argument")
      ->check(CLI::Range(1, 60000))
      ->capture_default_str();
  app.add_option("--peers", o.peers, "silent: peers that never say hello")
      ->check(CLI::Range(1, 400))
      ->capture_default_str();
  app.add_option("--from", o.from, "silent: loopback address of those peers")->capture_default_str();
  app.add_option("--garbage-ms", o.garbageMs, "silent: one byte of garbage per peer this often (0: none)")
      ->check(CLI::Range(0, 60000))
      ->capture_default_str();
  app.add_option("--max-players", o.maxPlayers, "the server's --max-players (it holds 16 more ENet slots)")
      ->check(CLI::Range(1, 4000))
      ->capture_default_str();
  app.add_option("--app-version", o.appVersion, "client app version")->capture_default_str();
  if (auto rc = ferrox::cli::Parse(app, argc, argv)) return *rc;
  if (o.from.rfind("127.", 0) != 0) {
    std::fprintf(stderr, "ferrox-room-attack: --from must be a loopback address, got '%s'\n", o.from.c_str());
    return 2;
  }
  if (enet_initialize() != 0) return 1;
  int rc = 1;
  {
    Server server;
    if (!server.Start(o.serverBin, o.maxPlayers)) {
      std::fprintf(stderr, "ferrox-room-attack: %s did not start\n", o.serverBin.c_str());
      return 1;
    }
    rc = o.mode == "props" ? RunProps(o, server) : RunSilent(o, server);
  }
  enet_deinitialize();
  return rc;
}
