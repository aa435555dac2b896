#pragma once
// One HTTP/1.x request read from a connection's bytes as they arrive, with a
// hard limit on every part, so that a peer can make nothing grow past them.
// Feeding is incremental: work per byte is constant however the bytes are
// split, so a peer trickling one byte at a time costs no rescanning.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ferrox::words {

struct HttpLimits {
  size_t maxHeadBytes = 16 * 1024;  // request line and header fields together
  size_t maxTargetBytes = 8 * 1024;
  size_t maxHeaders = 64;
  size_t maxBodyBytes = 64 * 1024;  // decoded body, chunked or not
};

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // percent-decoded, without the query
  int minorVersion = 1;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;

  /// The first value of a header (`name` in lower case), or none.
  const std::string* Header(std::string_view name) const;
  /// Whether the connection may carry another request after this one.
  bool KeepAlive() const;
  /// "Expect: 100-continue" was sent.
  bool ExpectsContinue() const;
};

class HttpRequestParser {
 public:
  enum class State { kHead, kBody, kChunkSize, kChunkData, kChunkEnd, kTrailers, kDone, kError };

  explicit HttpRequestParser(HttpLimits limits = {});

  /// Consumes bytes of the current request and returns how many it used; the
  /// rest belong to the next request. Returns right after the head so the
  /// caller can answer "Expect: 100-continue" before the body is sent.
  size_t Feed(std::string_view bytes);
  /// Ready for the next request on the same connection.
  void Reset();

  State state() const { return m_state; }
  bool Done() const { return m_state == State::kDone; }
  bool Failed() const { return m_state == State::kError; }
  /// True once per request, on the Feed() that completed the head.
  bool TakeHeadDone();
  /// Whether any byte of this request arrived (blank lines before it included).
  bool Started() const { return m_started; }
  /// Body bytes still announced and not yet received (0 when chunked).
  size_t BodyPending() const { return m_need; }

  /// On failure: the status to answer (400, 413, 414, 431, 501, 505) and why.
  int errorStatus() const { return m_errorStatus; }
  const std::string& errorText() const { return m_errorText; }

  const HttpRequest& request() const { return m_request; }

 private:
  void Fail(int status, std::string why);
  void ParseHead();
  bool ParseRequestLine(std::string_view line);
  void ChooseBodyFraming();
  // Appends up to the line limit; true when a whole line is in m_line.
  bool TakeLine(std::string_view bytes, size_t& used, size_t limit);
  // Appends up to m_need body bytes; true when none are still needed.
  bool TakeBody(std::string_view bytes, size_t& used);

  HttpLimits m_limits;
  State m_state = State::kHead;
  HttpRequest m_request;
  std::string m_head;
  std::string m_line;  // chunk-size lines, chunk ends, trailers
  size_t m_need = 0;
  size_t m_trailerBytes = 0;
  size_t m_blankBytes = 0;
  bool m_started = false;
  bool m_headDone = false;
  int m_errorStatus = 0;
  std::string m_errorText;
};

}  // namespace ferrox::words
