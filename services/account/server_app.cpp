/*
 * Assembles the server from its options, runs it and takes it down in order. Create builds from
 * the bottom up: store, hasher, log, service, committer, worker pools, dispatcher and finally the
 * listener, returning null with a message at the first failure. Start gives each I/O context its
 * own thread. Shutdown closes the server, waits briefly for active connections, then stops the
 * committer, the I/O threads and the pools. Impl owns all of it, so the raw pointers and
 * references passed between the parts hold while it lives.
 */
#include "services/account/server_app.h"

#include <sys/resource.h>

#include <algorithm>
#include <asio.hpp>
#include <thread>
#include <vector>

#include "services/account/account_server.h"
#include "services/account/request_dispatch.h"
#include "services/account/request_log.h"
#include "services/account/result_committer.h"
#include "services/account/pg_store.h"
#include "services/account/sqlite_store.h"

namespace ferrox::account {

bool ParseListen(const std::string& text, std::string* host, std::uint16_t* port) {
  // The last colon separates the port, so "[::1]:9002" splits into "[::1]" and "9002", and the
  // brackets are then dropped.
  auto colon = text.rfind(':');
  if (colon == std::string::npos || colon + 1 >= text.size()) return false;
  std::string h = text.substr(0, colon);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  if (h.empty()) return false;
  unsigned long p = 0;
  for (char c : text.substr(colon + 1)) {
    if (c < '0' || c > '9') return false;
    p = p * 10 + static_cast<unsigned long>(c - '0');
    // Checked after each digit, so a long run of digits is refused before p can overflow; 65535
    // passes and 65536 fails. The outputs are written after every check, so a failed parse leaves
    // them untouched.
    if (p > 65535) return false;
  }
  *host = h;
  *port = static_cast<std::uint16_t>(p);
  return true;
}

namespace {
int Cores() { return std::max(1u, std::thread::hardware_concurrency()); }

// Many short connections at once need descriptors; take what the hard limit
// allows. Returns the limit now in force (0 when unknown).
rlim_t RaiseFileLimit() {
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return 0;
  if (rl.rlim_cur < rl.rlim_max) {
    rlimit raised = rl;
    raised.rlim_cur = rl.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) rl = raised;
  }
  // An unlimited setting is also reported as 0, which makes Create derive no connection cap from
  // it.
  return rl.rlim_cur == RLIM_INFINITY ? 0 : rl.rlim_cur;
}

// Descriptors kept for everything but connections: database, logs, reactors,
// pools. Below a few hundred there is no room for a cap; accepting backs off.
constexpr rlim_t kReservedDescriptors = 128;
}  // namespace

// Members are destroyed in reverse order, so keep each one below those it uses: the server goes
// before the dispatcher, the committer before the service, and the service before the ranking,
// hasher and store it was built on.
struct ServerApp::Impl {
  AppOptions options;
  std::unique_ptr<AccountStore> store;
  std::optional<PasswordHasher> hasher;
  RankIndex ranking;
  std::unique_ptr<AccountService> service;
  std::unique_ptr<ResultCommitter> committer;
  std::unique_ptr<RequestLog> log;
  std::vector<std::unique_ptr<asio::io_context>> ios;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::unique_ptr<asio::thread_pool> hash_pool;
  std::unique_ptr<asio::thread_pool> storage_pool;
  std::unique_ptr<AddressRateLimiter> sign_in_limit;
  std::unique_ptr<RequestDispatch> dispatch;
  std::unique_ptr<AccountServer> server;
  std::vector<std::thread> threads;
  std::string host;
  bool started = false;
  bool stopped = false;
};

ServerApp::ServerApp(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

ServerApp::~ServerApp() { Shutdown(); }

std::unique_ptr<ServerApp> ServerApp::Create(const AppOptions& options, const Clock& clock, std::string* error) {
  const rlim_t fd_limit = RaiseFileLimit();
  auto impl = std::make_unique<Impl>();
  Impl& m = *impl;
  m.options = options;
  std::uint16_t port = 0;
  if (!ParseListen(options.listen, &m.host, &port)) {
    *error = "--listen wants host:port, got '" + options.listen + "'";
    return nullptr;
  }
  if (options.db.empty()) {
    *error = "--db is required";
    return nullptr;
  }
  const bool networked = PgStore::IsUrl(options.db);
  if (networked && options.pepper_file.empty()) {
    // Every server on one database must hash with the same pepper, or accounts made through one fail on the others.
    *error = "--pepper-file is required with a PostgreSQL database (the same file for every server sharing it)";
    return nullptr;
  }
  // With 4 storage and 8 hashing threads this asks for 4 + 8 + 1 = 13 connections.
  if (networked)
    // One connection per thread that may query at once: storage and hashing workers and the committer.
    m.store = PgStore::Open(options.db, error,
                            options.storage_threads + (options.hash_threads > 0 ? options.hash_threads : Cores()) + 1);
  else
    m.store = SqliteStore::Open(options.db, error);
  if (!m.store) return nullptr;
  const std::string pepper = options.pepper_file.empty() ? options.db + ".pepper" : options.pepper_file;
  m.hasher = PasswordHasher::FromPepperFile(pepper, error);
  if (!m.hasher) return nullptr;
  m.log = std::make_unique<RequestLog>(options.log_file);
  // RequestLog itself falls back to standard error, but a log file that was asked for and cannot
  // be opened stops the start here.
  if (!m.log->Error().empty()) {
    *error = m.log->Error();
    return nullptr;
  }
  m.service = std::make_unique<AccountService>(*m.store, m.ranking, *m.hasher, clock, options.service);
  // The ranking is loaded before the listener is bound, so no request can meet a half-filled one.
  try {
    m.service->LoadRanking();
  } catch (const std::exception& e) {
    *error = std::string("cannot load the ranking: ") + e.what();
    return nullptr;
  }
  m.committer = std::make_unique<ResultCommitter>(*m.service);
  const int hash_threads = options.hash_threads > 0 ? options.hash_threads : Cores();
  m.hash_pool = std::make_unique<asio::thread_pool>(hash_threads);
  m.sign_in_limit = std::make_unique<AddressRateLimiter>(options.sign_in_limit);
  m.storage_pool = std::make_unique<asio::thread_pool>(std::max(1, options.storage_threads));
  DispatchContext ctx;
  ctx.service = m.service.get();
  ctx.results = m.committer.get();
  // The lambdas capture plain pointers to the pools, which stay valid because Impl owns both pools
  // and destroys the dispatcher first.
  asio::thread_pool* hp = m.hash_pool.get();
  asio::thread_pool* sp = m.storage_pool.get();
  ctx.hashing = [hp](std::function<void()> f) { asio::post(*hp, std::move(f)); };
  ctx.storage = [sp](std::function<void()> f) { asio::post(*sp, std::move(f)); };
  ctx.sign_in_limit = m.sign_in_limit.get();
  // Four hashing threads give a default bound of 32 sign-ins and registrations waiting or running.
  ctx.max_hash_queue = options.hash_queue > 0 ? options.hash_queue : 8 * hash_threads;
  ctx.require_session = options.require_session;
  m.dispatch = std::make_unique<RequestDispatch>(std::move(ctx));
  ListenOptions lo;
  lo.host = m.host;
  lo.port = port;
  lo.idle_timeout = options.idle_timeout;
  lo.max_per_address = options.max_connections_per_address;
  lo.max_total = options.max_connections;
  // A limit of 1024 descriptors leaves 1024 - 128 = 896 connections. At 256 or below max_total
  // stays 0, and the 1 << 30 ceiling keeps the cast within int.
  if (lo.max_total == 0 && fd_limit > 2 * kReservedDescriptors)
    lo.max_total = static_cast<int>(std::min<rlim_t>(fd_limit - kReservedDescriptors, 1 << 30));
  const int n = options.io_threads > 0 ? options.io_threads : Cores();
  std::vector<asio::io_context*> raw;
  for (int i = 0; i < n; ++i) {
    // The hint of 1 tells asio that a single thread runs this context, so Start must not give it a
    // second one.
    m.ios.push_back(std::make_unique<asio::io_context>(1));
    raw.push_back(m.ios.back().get());
  }
  m.server = std::make_unique<AccountServer>(raw, *m.dispatch, *m.log, lo);
  if (!m.server->Listen(error)) return nullptr;
  m.log->Note("ranking loaded: " + std::to_string(m.ranking.Size()) + " players");
  return std::unique_ptr<ServerApp>(new ServerApp(std::move(impl)));
}

void ServerApp::Start() {
  Impl& m = *m_impl;
  if (m.started) return;
  m.started = true;
  for (auto& io : m.ios) {
    // Without the guard, run() would return as soon as its context had no pending work, and the
    // thread would end.
    m.work.push_back(asio::make_work_guard(*io));
    asio::io_context* p = io.get();
    m.threads.emplace_back([p] { p->run(); });
  }
}

void ServerApp::Shutdown() {
  Impl& m = *m_impl;
  // The destructor calls this again after an explicit Shutdown, and the threads and pools must not
  // be torn down twice.
  if (m.stopped) return;
  m.stopped = true;
  m.server->Close();
  // Requests in flight finish; idle or stuck peers are cut off after the grace period.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // The wait is skipped when Start never ran, since no thread would then be serving the contexts
  // and waiting could finish nothing.
  while (m.started && m.server->Active() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  m.committer->Stop();
  m.work.clear();
  // Dropping the guards alone lets run() return just when its work is done; stop() ends it even
  // with a stuck peer's operations pending, so the joins below cannot hang on one.
  for (auto& io : m.ios) io->stop();
  for (auto& t : m.threads) t.join();
  m.threads.clear();
  // The pools are joined after the I/O threads, which can then post no more work. Tasks already
  // posted run to their end while the service and store are still alive.
  m.hash_pool->join();
  m.storage_pool->join();
  m.log->Note("stopped");
}

std::string ServerApp::Host() const { return m_impl->host; }
std::uint16_t ServerApp::Port() const { return m_impl->server->Port(); }

}  // namespace ferrox::account
