#pragma once
// The word-check web service: the check endpoint, its signed form, and the
// advert switch, over HTTP (http_server.h). Threads: the HTTP server's
// threads run the checks; Reload() may be called from any thread meanwhile.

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
#include "services/words/http_server.h"
#include "services/words/request_signature.h"
#include "services/words/word_matcher.h"

namespace ferrox::words {

struct WordsServiceSettings {
  std::string wordsPath;
  std::optional<SignSettings> sign;  // the signed endpoint answers 403 without it
  int maxInflight = 256;
  double rateLimit = 0;  // checks per second per client address; 0 = no limit
  double rateBurst = 0;  // bucket size; 0 = max(1, rateLimit)
  bool iosSwitch = false;
  int threads = 4;                  // threads serving connections; an idle connection holds none
  size_t maxBodyBytes = 64 * 1024;  // urlencoded, multipart or chunked alike
  /// Seconds an idle keep-alive connection is kept open.
  int idleSeconds = 5;
  /// Seconds from a request's first byte to its last.
  int requestSeconds = 10;
  size_t maxConnections = 1024;
  size_t maxPerClient = 128;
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

  /// Binds `host`:`port` (0 = any free port), never sharing the port with
  /// another process; returns the bound port, or -1 with `error` set.
  int Bind(const std::string& host, int port, std::string& error);
  /// Serves until Stop(); call after Bind(). After Stop() it returns once
  /// every connection has ended: idle ones close at once, requests being
  /// read are answered first.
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

  /// Answers one request (the HTTP server's handler).
  HttpResponse Handle(const HttpRequest& req, const std::string& client);

 private:
  HttpResponse Check(const HttpRequest& req, const std::string& client, bool leadingSpace);
  std::shared_ptr<const WordMatcher> Matcher() const;
  void Log(const std::string& line) const;
  void LogExchange(const HttpExchange& ex) const;

  WordsServiceSettings m_settings;
  mutable std::mutex m_matcherLock;
  std::shared_ptr<const WordMatcher> m_matcher;
  InflightGate m_gate;
  RateLimiter m_limiter;
  std::unique_ptr<HttpServer> m_server;  // last: its threads use the members above
};

}  // namespace ferrox::words
