// ferrox-words: the word-check web service and the advert switch.

#include <signal.h>
#include <sys/resource.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "cli/command_line.h"
#include "services/words/words_service.h"

namespace {

// Splits at the last colon, so a bracketed IPv6 host keeps its own. An empty host is refused, and
// so is trailing text: for "localhost:80x" stoi uses 2 of 3 characters. A missing or oversized
// number makes stoi throw, which also returns false. `host` may be set even on failure.
bool SplitHostPort(const std::string& listen, std::string& host, int& port) {
  const size_t colon = listen.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = listen.substr(0, colon);
  try {
    size_t used = 0;
    port = std::stoi(listen.substr(colon + 1), &used);
    return used == listen.size() - colon - 1 && port >= 0 && port <= 65535;
  } catch (...) { return false; }
}

// Each connection takes a descriptor: raise the soft limit as far as the
// hard one allows, and keep the cap below it with room for the rest.
size_t FitDescriptorLimit(size_t wanted) {
  constexpr rlim_t kSpare = 64;
  rlimit lim{};
  // With the limit unknown, the wanted cap is kept as it is.
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return wanted;
  const rlim_t need = static_cast<rlim_t>(wanted) + kSpare;
  if (lim.rlim_cur < need) {
    rlimit raised = lim;
    raised.rlim_cur = lim.rlim_max == RLIM_INFINITY ? need : std::min(need, lim.rlim_max);
    // If raising fails, `lim` keeps the old value and the cap is lowered to fit it below.
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
  }
  if (lim.rlim_cur >= need) return wanted;
  // Wanting 1024 needs 1088 descriptors. With a limit of 256 the cap becomes 192; at 128 or less,
  // taking the spare away would leave too little, so it becomes 1.
  const size_t fitted = lim.rlim_cur > 2 * kSpare ? static_cast<size_t>(lim.rlim_cur - kSpare) : 1;
  std::cerr << "ferrox-words: --max-connections " << wanted << " lowered to " << fitted
            << " to stay below the descriptor limit (" << lim.rlim_cur << ")\n";
  return fitted;
}

}  // namespace

// Returns 2 for unusable settings and 1 when the service cannot be built or cannot listen.
int main(int argc, char** argv) {
  CLI::App app{
      "ferrox-words: word-check web service.\n"
      "  POST /maskword/maskwords.php      form field toCheck; reply \" {word:count,...}\" or \" 1003:...\" when busy\n"
      "  POST /test/matchService.do?&appid=..&ts=..&sign=..   signed form (needs --appid and --sign-key-file)\n"
      "  GET  /ios_check/index.php         advert switch: \"200\" off, \"1\" on\n"
      "SIGHUP re-reads the word file; SIGTERM/SIGINT stop the service once the requests in progress\n"
      "are answered (idle keep-alive connections are closed, not waited for)."};
  std::string listen = "127.0.0.1:8080";
  std::string wordsPath, appid, keyFile, iosSwitch = "off";
  ferrox::words::WordsServiceSettings settings;
  app.add_option("--listen", listen, "HOST:PORT to listen on; port 0 picks a free one")->capture_default_str();
  app.add_option("--words", wordsPath, "word file: UTF-8, one word per line, # comments")->required();
  app.add_option("--appid", appid, "application id accepted by the signed endpoint");
  app.add_option("--sign-key-file", keyFile, "file holding the 32-character signing key");
  app.add_option("--max-inflight", settings.maxInflight, "checks running at once before answering busy")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  app.add_option("--rate-limit", settings.rateLimit, "checks per second per client address (0 = no limit)")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  app.add_option("--rate-burst", settings.rateBurst, "checks a client may send at once (default: the rate)")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--ios-switch", iosSwitch, "advert switch reported on /ios_check/index.php")
      ->capture_default_str()
      ->check(CLI::IsMember({"on", "off"}));
  app.add_option("--threads", settings.threads, "threads serving connections (an idle connection holds none)")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  app.add_option("--idle-timeout", settings.idleSeconds, "seconds an idle keep-alive connection stays open")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  app.add_option("--request-timeout", settings.requestSeconds,
                 "seconds a request may take from its first byte to its last (then 408)")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  app.add_option("--max-connections", settings.maxConnections,
                 "connections held at once; near it the stalest idle ones are closed for newcomers")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  app.add_option("--max-per-client", settings.maxPerClient, "connections held at once from one client address")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  if (auto rc = ferrox::cli::Parse(app, argc, argv)) return *rc;

  std::string host;
  int port = 0;
  if (!SplitHostPort(listen, host, port)) {
    std::cerr << "ferrox-words: --listen wants HOST:PORT, got '" << listen << "'\n";
    return 2;
  }
  // True when exactly one of the two was given.
  if (appid.empty() != keyFile.empty()) {
    std::cerr << "ferrox-words: --appid and --sign-key-file go together\n";
    return 2;
  }
  if (!keyFile.empty()) {
    std::ifstream in(keyFile);
    std::stringstream text;
    text << in.rdbuf();
    std::string key = text.str();
    while (!key.empty() && std::isspace(static_cast<unsigned char>(key.back()))) key.pop_back();
    // Trailing whitespace is gone by now, so a key file ending in a newline passes. `in` is false
    // when the file could not be opened.
    if (!in || !ferrox::words::IsWellFormedSignKey(key)) {
      std::cerr << "ferrox-words: " << keyFile << " must hold a key of 32 ASCII letters and digits\n";
      return 2;
    }
    settings.sign = ferrox::words::SignSettings{appid, key};
  }
  settings.wordsPath = wordsPath;
  settings.iosSwitch = iosSwitch == "on";
  // Has to happen before the service is built from these settings.
  settings.maxConnections = FitDescriptorLimit(settings.maxConnections);

  // Signals go to one thread that waits for them; block them everywhere else.
  sigset_t signals;
  // Done before the service is built and the waiter started, because a new thread inherits its
  // creator's mask. A signal that arrives early stays pending until sigwait() collects it, instead
  // of killing the process.
  sigemptyset(&signals);
  sigaddset(&signals, SIGHUP);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::unique_ptr<ferrox::words::WordsService> service;
  try {
    service = std::make_unique<ferrox::words::WordsService>(settings);
  } catch (const std::exception& e) {
    std::cerr << "ferrox-words: " << e.what() << "\n";
    return 1;
  }
  std::string bindError;
  // Comes before the waiter is started, so a failure can simply return: destroying a std::thread
  // that is still joinable would terminate the process.
  const int bound = service->Bind(host, port, bindError);
  if (bound < 0) {
    std::cerr << "ferrox-words: cannot listen on " << listen << ": " << bindError << "\n";
    return 1;
  }
  std::printf("listening on %s:%d\n", host.c_str(), bound);
  // Output to a pipe is buffered, and whoever started the service with port 0 needs this line to
  // learn the port.
  std::fflush(stdout);

  // Ends the process: on SIGTERM/SIGINT once the requests in progress are
  // answered, without waiting for idle keep-alive connections (Run() would).
  std::atomic<int> exitCode{0};
  // Handles one signal at a time: a SIGTERM during a reload stays pending until Reload() returns.
  // The loop has no way out but _Exit(), so the process ends from this thread even while Run() is
  // still waiting for connections.
  std::thread waiter([&] {
    for (;;) {
      int sig = 0;
      if (sigwait(&signals, &sig) != 0) continue;
      if (sig == SIGHUP) {
        service->Reload();
        continue;
      }
      // A nonzero code means main sent the signal itself after a failed Run(), which has already
      // been reported.
      if (exitCode == 0) std::fprintf(stderr, "ferrox-words: stopping on signal %d\n", sig);
      service->Stop();
      if (!service->WaitIdle(std::chrono::seconds(10)))
        std::fprintf(stderr, "ferrox-words: requests still running after 10 s, stopping anyway\n");
      // _Exit() runs no destructors, which matters as serving threads may still be using the
      // service. It does not promise to flush stdio either, so that is done first.
      std::fflush(nullptr);
      std::_Exit(exitCode);
    }
  });
  if (!service->Run()) {
    std::fprintf(stderr, "ferrox-words: serving failed\n");
    // Set before the signal is sent, so that the waiter ends the process with 1. The signal is
    // aimed at the waiter's thread, where sigwait() picks it up.
    exitCode = 1;
    pthread_kill(waiter.native_handle(), SIGTERM);
  }
  waiter.join();  // the waiter ends the process
  return exitCode;
}
