#pragma once
// The whole account server assembled: store, pepper, ranking, worker pools,
// group committer, listener and I/O threads. The executable wraps this; tests
// run it in-process with a manual clock.
#include <chrono>
#include <memory>
#include <string>

#include "services/account/account_service.h"
#include "services/account/address_limits.h"
#include "services/account/clock.h"

namespace ferrox::account {

struct AppOptions {
  std::string listen = "127.0.0.1:9002";  // host:port, port 0 for any free port
  std::string db;                         // SQLite file, created when missing, or a postgresql:// URL
  std::string pepper_file;                // empty: the database path + ".pepper"
  std::string log_file;                   // empty: standard error
  ServiceConfig service;
  int io_threads = 0;    // 0: one per core
  int hash_threads = 0;  // 0: one per core (each argon2id run holds 19 MiB)
  int storage_threads = 4;
  std::chrono::milliseconds idle_timeout{10000};
  RateLimit sign_in_limit;  // logins and registrations per source address
  int hash_queue = 0;       // sign-ins queued or hashing at most; 0: 8 per hashing thread
  int max_connections_per_address = 1024;
  int max_connections = 0;       // 0: the descriptor limit less a reserve (none when the limit is tiny)
  bool require_session = false;  // social requests must carry the sender's live session
};

/// Splits "host:port" (IPv6 as "[::1]:port"); false when malformed.
bool ParseListen(const std::string& text, std::string* host, std::uint16_t* port);

class ServerApp {
 public:
  /// Opens everything and binds the listener; nothing serves until Start().
  static std::unique_ptr<ServerApp> Create(const AppOptions& options, const Clock& clock, std::string* error);
  ~ServerApp();

  /// Starts the I/O threads; returns at once.
  void Start();
  /// Stops accepting, lets requests in flight finish (a few seconds at most),
  /// commits queued results, joins every thread. Idempotent; not from a server thread.
  void Shutdown();

  std::string Host() const;
  std::uint16_t Port() const;

  struct Impl;

 private:
  explicit ServerApp(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

}  // namespace ferrox::account
