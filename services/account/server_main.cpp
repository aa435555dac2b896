// ferrox-account-server: the account server executable.
#include <CLI/CLI.hpp>

#include "cli/command_line.h"
#include <csignal>
#include <cstdio>
#include <pthread.h>

#include "services/account/server_app.h"

// Parses the options into AppOptions, blocks the stop signals, creates and starts the server, then
// sleeps until SIGINT or SIGTERM arrives and shuts down on this same thread. Exit code 1 means
// creation failed, with the reason on standard error.
int main(int argc, char** argv) {
  using namespace ferrox::account;
  AppOptions o;
  // Parsed as a plain integer and converted to milliseconds once parsing is done, so its default
  // here must be kept equal to the one in AppOptions.
  int idle_ms = 10000;
  CLI::App app{
      "Ferrox account server: accounts, profiles, nicknames, friends, notices, match results and the "
      "kill ranking over the game's TCP protocol (one request per connection)."};
  app.add_option("--listen", o.listen, "address:port to listen on (port 0 picks a free port)")->capture_default_str();
  app.add_option("--db", o.db,
                 "SQLite database file, or a PostgreSQL database as postgresql://... (created or migrated on start; "
                 "several servers may share one PostgreSQL database, each with the same --pepper-file)")
      ->required();
  app.add_option("--main-version", o.service.main_version, "client main version to announce")->capture_default_str();
  app.add_option("--sub-version", o.service.sub_version, "client sub-version to announce")->capture_default_str();
  app.add_flag("--check-sub", o.service.check_sub, "tell clients the sub-version must match too");
  app.add_option("--pepper-file", o.pepper_file,
                 "file with the password pepper, created (mode 0600) when missing; default: DB path + .pepper");
  app.add_option("--log-file", o.log_file, "request log (default: standard error)");
  app.add_option("--threads", o.io_threads, "I/O threads (default: one per core)");
  app.add_option("--hash-threads", o.hash_threads, "password hashing threads, 19 MiB each (default: one per core)");
  app.add_option("--storage-threads", o.storage_threads, "storage worker threads")->capture_default_str();
  app.add_option("--idle-timeout-ms", idle_ms, "close a connection that has not sent a whole packet by then")
      ->capture_default_str();
  app.add_option("--sign-in-rate", o.sign_in_limit.per_second,
                 "logins and registrations per second from one address, sustained (0: no limit); over it they are "
                 "refused at once")
      ->capture_default_str();
  app.add_option("--sign-in-burst", o.sign_in_limit.burst, "logins and registrations one address may make at once")
      ->capture_default_str();
  app.add_option("--hash-queue", o.hash_queue,
                 "logins and registrations waiting for or in hashing at most; more are refused at once (default: 8 "
                 "per hashing thread)");
  app.add_option("--max-connections-per-address", o.max_connections_per_address,
                 "open connections from one address; a new one over it closes that address's idlest (0: no cap)")
      ->capture_default_str();
  app.add_option("--max-connections", o.max_connections,
                 "open connections in all; a new one over it closes the idlest (default: the descriptor limit less "
                 "128)");
  app.add_flag("--require-session", o.require_session,
               "refuse friend, chat, notice and invitation requests that do not carry the live session of the "
               "account they name (without it such requests are served and counted in the log)");
  // A value from Parse is the exit code to leave with, before any file or database is opened.
  if (auto rc = ferrox::cli::Parse(app, argc, argv)) return *rc;
  o.idle_timeout = std::chrono::milliseconds(idle_ms);

  // Signals are taken by sigwait below; every thread started later inherits the mask.
  sigset_t sigs;
  sigemptyset(&sigs);
  sigaddset(&sigs, SIGINT);
  sigaddset(&sigs, SIGTERM);
  // Must come before Create, which already starts the committer thread. A thread without the mask
  // could take SIGTERM with its default action and end the process before queued results are
  // committed.
  pthread_sigmask(SIG_BLOCK, &sigs, nullptr);
  // Otherwise writing to a connection the peer has closed could kill the whole process; ignored,
  // the write fails with an error instead.
  std::signal(SIGPIPE, SIG_IGN);

  // Declared before the server, so it is destroyed after it; the service is given this clock.
  SystemClock clock;
  std::string error;
  auto server = ServerApp::Create(o, clock, &error);
  if (!server) {
    std::fprintf(stderr, "ferrox-account-server: %s\n", error.c_str());
    return 1;
  }
  server->Start();
  const std::string host = server->Host();
  // An IPv6 host gets its brackets back: "::1" prints as "[::1]:9002". The port comes from the
  // server because the option may be 0.
  std::printf("listening on %s:%u\n", host.find(':') != std::string::npos ? ("[" + host + "]").c_str() : host.c_str(),
              static_cast<unsigned>(server->Port()));
  // Standard output is fully buffered when piped, so a parent process waiting for this line would
  // not see it without the flush.
  std::fflush(stdout);
  int sig = 0;
  // Waiting here rather than in a signal handler lets the shutdown take locks and join threads.
  sigwait(&sigs, &sig);
  std::fprintf(stderr, "ferrox-account-server: signal %d, shutting down\n", sig);
  server->Shutdown();
  return 0;
}
