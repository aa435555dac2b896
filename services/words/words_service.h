#pragma once
// The word-check web service: the check endpoint, its signed form, and the
// advert switch, over HTTP. Threads: the HTTP server's pool runs the
// handlers; Reload() may be called from any thread while checks run.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "services/words/admission.h"
#include "services/words/request_signature.h"
#include "services/words/word_matcher.h"

namespace httplib {
class Server;
}

namespace ferrox::words {

struct WordsServiceSettings {
  std::string wordsPath;
  std::optional<SignSettings> sign;  // the signed endpoint answers 403 without it
  int maxInflight = 256;
  double rateLimit = 0;  // checks per second per client address; 0 = no limit
  double rateBurst = 0;  // bucket size; 0 = max(1, rateLimit)
  bool iosSwitch = false;
  int threads = 512;  // most HTTP worker threads; one per open connection
  size_t maxBodyBytes = 64 * 1024;
  /// Seconds an idle keep-alive connection is kept open.
  int idleSeconds = 5;
  /// Unix seconds for the signature window; the system clock when empty.
  std::function<int64_t()> unixNow;
  /// One line per request; stderr when empty.
  std::function<void(const std::string&)> log;
};

class WordsService {
 public:
  /// Loads the word file; throws std::runtime_error when it cannot be read.
  explicit WordsService(WordsServiceSettings settings);
  ~WordsService();

  /// Binds `host`:`port` (0 = any free port); returns the bound port or -1.
  int Bind(const std::string& host, int port);
  /// Serves until Stop(); call after Bind(). After Stop() it returns only
  /// once every open connection has ended, idle keep-alive ones included.
  bool Run();
  /// Stops accepting connections and starting requests; returns at once.
  void Stop();
  /// After Stop(): waits until no request is being handled, at most `limit`.
  /// Idle keep-alive connections do not count, so a process may exit then
  /// without waiting for them. False when the limit passed first.
  bool WaitIdle(std::chrono::milliseconds limit) const;

  /// Re-reads the word file; checks in flight finish on the list they began
  /// with. On failure the current list stays and false is returned.
  bool Reload();
  size_t WordCount() const;

  /// The JSON object of found words with their counts, "{}" when clean.
  std::string MatchJson(std::string_view utf8Text) const;

 private:
  void Routes();
  std::shared_ptr<const WordMatcher> Matcher() const;
  void Log(const std::string& line) const;

  WordsServiceSettings m_settings;
  std::unique_ptr<httplib::Server> m_server;
  mutable std::mutex m_matcherLock;
  std::shared_ptr<const WordMatcher> m_matcher;
  std::atomic<int> m_active{0};  // requests between their headers and their log line
  InflightGate m_gate;
  RateLimiter m_limiter;
};

}  // namespace ferrox::words
