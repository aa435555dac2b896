#pragma once
// A small HTTP/1.1 server on Asio, built to hold up under hostile clients:
// an idle connection costs a socket and no thread; a request must arrive
// whole within a deadline from its first byte; connections are capped per
// client address and in total, and near the total cap the stalest idle ones
// are shed for newcomers (connection_table.h). Threads: Run() serves on
// `threads` threads; the handler runs on them, several at once.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/words/http_request.h"

namespace ferrox::words {

struct HttpResponse {
  int status = 200;
  std::string body;
  std::string contentType = "text/plain; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;
  /// A word for the log line ("clean", "busy(rate)", ...).
  std::string outcome;
};

/// A plain-text answer `why` + newline, with `why` as its outcome.
HttpResponse PlainResponse(int status, const std::string& why);

/// One answered request, for the log.
struct HttpExchange {
  std::string client;
  std::string method;
  std::string path;  // decoded, as the peer sent it: escape before logging
  int status = 0;
  size_t bodyBytes = 0;
  std::string outcome;
  double milliseconds = 0;
};

struct HttpServerSettings {
  int threads = 4;
  size_t maxConnections = 1024;
  size_t maxPerClient = 128;
  /// From a request's first byte to its last.
  std::chrono::milliseconds requestDeadline{10'000};
  /// Between requests on a keep-alive connection, and before the first.
  std::chrono::milliseconds idleTimeout{5'000};
  HttpLimits limits;
};

class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&, const std::string& client)>;
  using ExchangeLog = std::function<void(const HttpExchange&)>;
  using Note = std::function<void(const std::string&)>;

  /// `note` receives connection events (shedding, refusals), at most one
  /// summary line every few seconds.
  HttpServer(HttpServerSettings settings, Handler handler, ExchangeLog log, Note note);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  /// Binds `host`:`port` (0 = any free port) without sharing the port with
  /// another process; returns the bound port, or -1 with `error` set.
  int Bind(const std::string& host, int port, std::string& error);
  /// Serves until Stop(); returns once every connection has ended.
  bool Run();
  /// Stops accepting; idle connections close at once, requests in progress
  /// are answered and their connections closed. Returns at once; any thread.
  void Stop();
  /// Requests between their first byte and their answer being written.
  int ActiveRequests() const;
  /// Connections held now.
  size_t OpenConnections() const;

 private:
  friend class Connection;
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace ferrox::words
