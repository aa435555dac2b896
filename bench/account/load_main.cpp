// ferrox-account-load: drives a running account server with N clients, one
// new connection per request like the game, for a bounded time, and prints
// requests per second and latency percentiles. Loopback only.
#include <CLI/CLI.hpp>

#include "cli/command_line.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "account/account.pb.h"
#include "account/rank.pb.h"
#include "services/account/wire_client.h"

namespace pv = ::ProtocolVo;
using namespace ferrox::account;
using Clock = std::chrono::steady_clock;

namespace {

// Puts a server under load from many threads and reports throughput and latency. main parses and
// checks the options, registers accounts if the login mix needs them, then starts one thread per
// client. Each thread loops until the shared deadline or request limit, building a request with
// NextRequest, timing the exchange and recording it in its own ClientStats. After all threads are
// joined, main merges and sorts the samples for Percentile.
constexpr const char* kDigest = "E10ADC3949BA59ABBE56E057F20F883E";
// Bounds memory at 4 bytes a sample, so about 16 MB per client.
constexpr std::size_t kMaxSamplesPerClient = 4'000'000;

// Filled by main before the threads start and only read afterwards, so they share it without a
// lock.
struct Options {
  std::string host = "127.0.0.1";
  std::uint16_t port = 9002;
  int clients = 16;
  double seconds = 10;
  std::string mix = "version";
  std::uint32_t uid_min = 1, uid_max = 1000;
  std::string name_prefix = "load";
  int accounts = 100;
  std::uint64_t max_requests = 0;
  std::string http_path = "/";
};

// One per client thread, so counting needs no atomics; main reads it after the join.
struct ClientStats {
  std::uint64_t ok = 0, failed = 0;
  std::vector<std::uint32_t> micros;
};

// The request a client sends next, framed.
std::string NextRequest(const Options& o, std::mt19937_64& rng) {
  // The distribution requires uid_min <= uid_max, which main ensures by raising uid_max.
  std::uniform_int_distribution<std::uint32_t> uid(o.uid_min, o.uid_max);
  if (o.mix == "login") {
    pv::C2SAccountLogin m;
    char name[64];
    // Must format names as PrepareAccounts does: index 42 gives load000042 in both places.
    std::snprintf(name, sizeof name, "%s%06u", o.name_prefix.c_str(),
                  static_cast<unsigned>(rng() % static_cast<std::uint64_t>(o.accounts)));
    m.set_szaccounts(name);
    m.set_szpassword(kDigest);
    return FrameMessage(0xFF01, m);
  }
  if (o.mix == "result") {
    pv::C2SGameResultInfo m;
    m.set_userid(uid(rng));
    m.set_win(rng() % 2);
    m.set_killcount(static_cast<std::uint32_t>(rng() % 20));
    return FrameMessage(0x0F00, m);
  }
  if (o.mix == "http") {
    // The same short-connection client against a web server, for comparison.
    return "GET " + o.http_path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  }
  if (o.mix == "rank") {
    pv::C2CRankIdInfo m;
    m.set_userid(uid(rng));
    return FrameMessage(0x0F02, m);
  }
  if (o.mix == "page") {
    // Pages spread over the whole ranking: ids uid-min..uid-max read as ranked players.
    pv::C2SRankListInfo m;
    m.set_userid(uid(rng));
    // With ids 1..1000 the offset is 0..999, giving pages 1..50. This second draw is independent
    // of the user id above.
    m.set_page(1 + (uid(rng) - o.uid_min) / 20);
    return FrameMessage(0x0F01, m);
  }
  pv::C2SGameVersion m;
  m.set_deviceid("load-tool");
  return FrameMessage(0xFF06, m);
}

// A reply carries the same id as its request, so these values must match those in NextRequest. The
// http mix also falls through to the last line, but its result is judged by the status line
// instead.
std::uint16_t ExpectedId(const std::string& mix) {
  if (mix == "login") return 0xFF01;
  if (mix == "result") return 0x0F00;
  if (mix == "rank") return 0x0F02;
  if (mix == "page") return 0x0F01;
  return 0xFF06;
}

// Creates the accounts the login mix signs in to (a taken name is fine).
bool PrepareAccounts(const Options& o) {
  WireClient client(o.host, o.port);
  for (int i = 0; i < o.accounts; ++i) {
    pv::C2SRegisterAccount m;
    char name[64];
    std::snprintf(name, sizeof name, "%s%06d", o.name_prefix.c_str(), i);
    m.set_szaccount(name);
    m.set_szpassword(kDigest);
    m.set_serverid(1);
    WireExchange ex = client.Send(0xFF07, m);
    pv::S2CRegisterAccount r;
    // The order matters: the packet list is checked before its first element is read, and the
    // reply is decoded before its code is. Codes 1 and 2 both count as registered, so repeated
    // runs can reuse the same names.
    if (ex.packets.empty() || !DecodePacket(ex.packets[0], &r) || (r.bsuccess() != 1 && r.bsuccess() != 2)) {
      std::fprintf(stderr, "registering %s failed: %s\n", name, ex.error.c_str());
      return false;
    }
  }
  return true;
}

// Takes ascending microseconds and returns milliseconds, rounding the rank down without
// interpolation: for 1000 samples p99 is index 0.99 * 999 = 989. The empty check also keeps size()
// - 1 from wrapping around.
double Percentile(const std::vector<std::uint32_t>& sorted, double p) {
  if (sorted.empty()) return 0;
  std::size_t i = static_cast<std::size_t>(p / 100.0 * static_cast<double>(sorted.size() - 1));
  return sorted[i] / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  CLI::App app{
      "Load generator for the Ferrox account server: N clients, each sending one request per new "
      "connection, for a bounded time; prints requests/s and latency percentiles."};
  app.add_option("--host", o.host, "server address (loopback only)")->capture_default_str();
  app.add_option("--port", o.port, "server port")->capture_default_str();
  app.add_option("--clients", o.clients, "concurrent clients (1..2000)")
      ->capture_default_str()
      ->check(CLI::Range(1, 2000));
  app.add_option("--seconds", o.seconds, "run time (at most 600)")
      ->capture_default_str()
      ->check(CLI::Range(0.1, 600.0));
  app.add_option("--mix", o.mix,
                 "request kind: version, login, result, rank (place look-up), page (ranking page of 20), or http (GET "
                 "--http-path from a web server, for comparison)")
      ->capture_default_str()
      ->check(CLI::IsMember({"version", "login", "result", "rank", "page", "http"}));
  app.add_option("--http-path", o.http_path, "path the http mix asks for (a reference web server)")
      ->capture_default_str();
  app.add_option("--uid-min", o.uid_min, "lowest account id for result and rank requests")->capture_default_str();
  app.add_option("--uid-max", o.uid_max, "highest account id for result and rank requests")->capture_default_str();
  app.add_option("--accounts", o.accounts, "accounts the login mix registers and signs in to")->capture_default_str();
  app.add_option("--name-prefix", o.name_prefix, "account name prefix for the login mix")->capture_default_str();
  app.add_option("--max-requests", o.max_requests, "stop after this many requests (0: time only)");
  if (auto rc = ferrox::cli::Parse(app, argc, argv)) return *rc;
  // A plain prefix test on the text, so a name such as localhost is refused too.
  if (o.host.rfind("127.", 0) != 0) {
    std::fprintf(stderr, "ferrox-account-load: --host must be a loopback address (127.0.0.0/8)\n");
    return 2;
  }
  if (o.uid_max < o.uid_min) o.uid_max = o.uid_min;
  // Runs before the clock starts, so registration is not part of the measured time.
  if (o.mix == "login" && !PrepareAccounts(o)) return 1;

  // Sized once before the threads start, since each thread holds a reference to its element and a
  // reallocation would invalidate it.
  std::vector<ClientStats> stats(static_cast<std::size_t>(o.clients));
  std::atomic<std::uint64_t> issued{0};
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
  const std::uint16_t want = ExpectedId(o.mix);
  std::vector<std::thread> threads;
  for (int c = 0; c < o.clients; ++c) {
    // c is captured by value because the loop changes it while threads are starting.
    threads.emplace_back([&, c] {
      ClientStats& s = stats[static_cast<std::size_t>(c)];
      s.micros.reserve(std::min<std::size_t>(kMaxSamplesPerClient, 1 << 16));
      // Seeds 1, 7920, 15839 and so on give each client its own repeatable sequence.
      std::mt19937_64 rng(static_cast<std::uint64_t>(c) * 7919 + 1);
      WireClient client(o.host, o.port, std::chrono::seconds(10));
      // Checked only between requests, so one already under way can finish after the deadline.
      while (Clock::now() < deadline) {
        // fetch_add returns the count before the increment, so with a limit of 100 the tickets
        // 0..99 pass and later ones stop their client. A limit of 0 skips the counter entirely.
        if (o.max_requests && issued.fetch_add(1) >= o.max_requests) break;
        // Built before t0, which keeps serialization out of the latency.
        const std::string req = NextRequest(o, rng);
        auto t0 = Clock::now();
        WireExchange ex = client.SendRaw(req);
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
        // For the game protocol only the first packet's id is compared, so ok means an answer of
        // the right kind, whatever its contents say.
        const bool good =
            o.mix == "http" ? ex.raw.rfind("HTTP/1.1 200", 0) == 0 : !ex.packets.empty() && ex.packets[0].msgid == want;
        if (good) {
          ++s.ok;
          // Past the cap requests still count as ok, so the rate stays exact while the percentiles
          // describe the earlier samples.
          if (s.micros.size() < kMaxSamplesPerClient) s.micros.push_back(static_cast<std::uint32_t>(us));
        } else {
          ++s.failed;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  // Measured after the join, so the rate divides by the real duration, including requests that
  // outlast the deadline.
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::uint64_t ok = 0, failed = 0;
  std::vector<std::uint32_t> all;
  for (auto& s : stats) {
    ok += s.ok;
    failed += s.failed;
    all.insert(all.end(), s.micros.begin(), s.micros.end());
  }
  std::sort(all.begin(), all.end());
  std::printf("mix=%s clients=%d seconds=%.1f\n", o.mix.c_str(), o.clients, elapsed);
  std::printf("requests ok=%llu failed=%llu  %.0f req/s\n", static_cast<unsigned long long>(ok),
              static_cast<unsigned long long>(failed), static_cast<double>(ok) / elapsed);
  std::printf("latency ms: p50=%.3f p90=%.3f p99=%.3f p99.9=%.3f max=%.3f\n", Percentile(all, 50), Percentile(all, 90),
              Percentile(all, 99), Percentile(all, 99.9), all.empty() ? 0.0 : all.back() / 1000.0);
  // Fails only if nothing succeeded and something failed; a run with some failures still exits
  // with 0.
  return failed > 0 && ok == 0 ? 1 : 0;
}
