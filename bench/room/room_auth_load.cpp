// ferrox-room-auth-load — connect churn against ferrox-room-server on
// loopback: C clients at a time connect, are admitted, disconnect and connect
// again for a bounded time. Prints admitted connects per second and the
// connect latency (from the connect call to the welcome) p50/p99. With
// --account it first registers and signs in --players accounts and connects
// as them with their session tokens (for a server run with --auth account).
#include <CLI/CLI.hpp>

#include "cli/command_line.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "roomnet/client_host.h"
#include "roomnet/room_client.h"
#include "bench/room/bench_accounts.h"

namespace {

using benchaccounts::Player;
using benchaccounts::SignIn;
using Clock = std::chrono::steady_clock;
// Steady time, so a change of the system clock can't bend a latency or move the deadline.
std::int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// Each load thread fills its own Result without a lock. main adds them up once the threads are
// joined.
struct Result {
  std::vector<std::int64_t> latencyUs;
  std::uint64_t admitted = 0, refused = 0;
};

// Reacts to no callback: Churn learns the outcome by polling each client's state.
struct Listener : roomnet::RoomListener {};

// Runs each slot as a two-step cycle: idle until the client is Disconnected, then connecting until
// it is either admitted or dropped. Returns at untilUs, and attempts still open then count neither
// as admitted nor as refused.
void Churn(const std::string& server, const std::vector<Player>& players, int clients, std::int64_t untilUs,
           Result& out) {
  auto host = std::make_shared<roomnet::ClientHost>(std::size_t(clients));
  if (!host->ok()) return;
  // Declared before the slots, so the clients that use it are destroyed first.
  Listener listener;
  struct Slot {
    std::unique_ptr<roomnet::RoomClient> client;
    std::int64_t startUs = 0;
    bool connecting = false;
  };
  std::vector<Slot> slots(static_cast<std::size_t>(clients));
  for (std::size_t i = 0; i < slots.size(); ++i) {
    roomnet::RoomClientSettings s;
    // Accounts are shared round the slots: with 64 players and 100 clients, slot 64 is player 0
    // again. Every thread starts at player 0, so one user id can be connected several times at
    // once. players must not be empty.
    const Player& p = players[i % players.size()];
    s.userId = p.userId;
    s.nickname = "load";
    if (!p.token.empty()) s.auth = {roomnet::kSessionAuthType, p.token, {}};
    slots[i].client = std::make_unique<roomnet::RoomClient>(listener, s, host);
  }
  while (NowUs() < untilUs) {
    host->Service(1);
    const std::int64_t now = NowUs();
    for (Slot& sl : slots) {
      roomnet::RoomClient& c = *sl.client;
      c.Service(now / 1000);
      if (!sl.connecting) {
        // A Disconnect may take some passes to finish, and the next connect waits for it.
        if (c.connectionState() != roomnet::ConnectionState::Disconnected) continue;
        // Read afresh instead of reusing now, so time spent on earlier slots in this pass isn't
        // charged to this connect.
        sl.startUs = NowUs();
        // If Connect returns false the slot stays idle and tries again on the next pass, without
        // counting as refused.
        sl.connecting = c.Connect(server, "1.46");
        continue;
      }
      if (c.clientState() == roomnet::ClientState::ConnectedToMaster) {
        out.latencyUs.push_back(NowUs() - sl.startUs);
        ++out.admitted;
        sl.connecting = false;
        c.Disconnect();
      } else if (c.connectionState() == roomnet::ConnectionState::Disconnected) {
        // Any drop before the welcome counts here, whatever its cause.
        ++out.refused;
        sl.connecting = false;
      }
    }
    host->Flush();
  }
  for (Slot& sl : slots) sl.client->Disconnect();
  host->Flush();
}

// Picks one sample by rank and turns µs into ms. With 200 samples, p50 takes index 100 of the
// sorted order. It reorders v, and the index is capped at the last sample.
double Percentile(std::vector<std::int64_t>& v, double p) {
  if (v.empty()) return 0;
  const std::size_t k = std::min(v.size() - 1, std::size_t(p / 100.0 * double(v.size())));
  std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(k), v.end());
  return double(v[k]) / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"ferrox-room-auth-load: connect churn against ferrox-room-server, with or without session tokens"};
  std::string server = "127.0.0.1:5055", account;
  int players = 64, clients = 64, threads = 2;
  double seconds = 10, warmup = 1;
  app.add_option("--server", server, "room server HOST:PORT")->capture_default_str();
  app.add_option("--account", account,
                 "account server HOST:PORT: sign in --players accounts and connect with their session tokens");
  app.add_option("--players", players, "accounts to sign in (with --account)")
      ->check(CLI::Range(1, 10000))
      ->capture_default_str();
  app.add_option("--clients", clients, "clients connecting at once, per thread")
      ->check(CLI::Range(1, 1000))
      ->capture_default_str();
  app.add_option("--threads", threads, "load threads")->check(CLI::Range(1, 64))->capture_default_str();
  app.add_option("--seconds", seconds, "measured time")->check(CLI::Range(0.5, 600.0))->capture_default_str();
  app.add_option("--warmup", warmup, "unmeasured time first")->check(CLI::Range(0.0, 60.0))->capture_default_str();
  if (auto rc = ferrox::cli::Parse(app, argc, argv)) return *rc;

  std::vector<Player> signedIn;
  if (!account.empty()) {
    std::string error;
    signedIn = SignIn(account, players, error);
    if (signedIn.empty()) {
      std::fprintf(stderr, "ferrox-room-auth-load: %s\n", error.c_str());
      return 1;
    }
  } else {
    // The empty token tells Churn to leave the auth settings alone.
    for (int i = 0; i < players; ++i) signedIn.push_back({"load-" + std::to_string(i), ""});
  }
  // Starts from cleared results, so the second run drops what the warmup counted. The vector keeps
  // its size while threads hold references into it.
  auto run = [&](double secs, std::vector<Result>& results) {
    results.assign(std::size_t(threads), Result{});
    const std::int64_t until = NowUs() + std::int64_t(secs * 1e6);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
      pool.emplace_back([&, t] { Churn(server, signedIn, clients, until, results[std::size_t(t)]); });
    for (auto& th : pool) th.join();
  };
  std::vector<Result> results;
  if (warmup > 0) run(warmup, results);
  run(seconds, results);
  Result all;
  for (auto& r : results) {
    all.admitted += r.admitted;
    all.refused += r.refused;
    all.latencyUs.insert(all.latencyUs.end(), r.latencyUs.begin(), r.latencyUs.end());
  }
  // Both Percentile calls reorder the same vector, but a rank doesn't depend on the order of the
  // samples, so either may run first.
  std::printf("%s: %llu admitted connects in %.1f s = %.0f/s, %llu refused; connect latency p50 %.3f ms, p99 %.3f ms\n",
              account.empty() ? "no token" : "session token", (unsigned long long)all.admitted, seconds,
              double(all.admitted) / seconds, (unsigned long long)all.refused, Percentile(all.latencyUs, 50),
              Percentile(all.latencyUs, 99));
  // Refusals alone don't fail the run; having no admitted connect does.
  return all.admitted > 0 ? 0 : 1;
}
