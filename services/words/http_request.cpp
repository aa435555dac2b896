/*
 * Reads one HTTP/1.x request through a state machine that can stop and resume at any byte. Feed()
 * gathers the head in m_head and ParseHead() splits it into m_request, after which
 * ChooseBodyFraming() picks the state that reads the body: by length, by chunks, or none. Partial
 * lines and the count of body bytes still due live in members between calls. The caller keeps the
 * bytes Feed() did not use, and must call Reset() before the next request, since a finished or
 * failed parser consumes nothing.
 */
#include "services/words/http_request.h"

#include <algorithm>

namespace ferrox::words {
namespace {

bool IsTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 maps upper case onto lower case ('A' 0x41 becomes 0x61), so one range test
  // covers both.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsToken(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return IsTokenChar(c); });
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
  return -1;
}

// Percent-decoding of a path; '+' stays a plus sign there.
bool DecodePath(std::string_view in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out.push_back(in[i]);
      continue;
    }
    // Both digits must exist and be hex: "%2" at the end fails, while "%20" gives 2 * 16 + 0 = 32,
    // a space.
    if (i + 2 >= in.size() || Hex(in[i + 1]) < 0 || Hex(in[i + 2]) < 0) return false;
    out.push_back(static_cast<char>(Hex(in[i + 1]) * 16 + Hex(in[i + 2])));
    i += 2;
  }
  return true;
}

bool ContainsToken(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    const size_t comma = list.find(',');
    // Only the list item is lowered, so `token` must be passed in lower case.
    if (Lower(Trim(list.substr(0, comma))) == token) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

const std::string* HttpRequest::Header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (k == name) return &v;
  return nullptr;
}

bool HttpRequest::KeepAlive() const {
  const std::string* connection = Header("connection");
  // HTTP/1.0 closes unless the peer asks for keep-alive; HTTP/1.1 stays open unless it says close.
  if (minorVersion == 0) return connection && ContainsToken(*connection, "keep-alive");
  return !connection || !ContainsToken(*connection, "close");
}

bool HttpRequest::ExpectsContinue() const {
  const std::string* expect = Header("expect");
  return expect && Lower(Trim(*expect)) == "100-continue";
}

HttpRequestParser::HttpRequestParser(HttpLimits limits) : m_limits(limits) {}

// Replacing the whole object clears every field at once, including any added later; only the
// limits carry over.
void HttpRequestParser::Reset() { *this = HttpRequestParser(m_limits); }

bool HttpRequestParser::TakeHeadDone() { return std::exchange(m_headDone, false); }

// Only records the failure. Callers must return at once, or a later step could overwrite the error
// state.
void HttpRequestParser::Fail(int status, std::string why) {
  m_state = State::kError;
  m_errorStatus = status;
  m_errorText = std::move(why);
}

bool HttpRequestParser::TakeLine(std::string_view bytes, size_t& used, size_t limit) {
  const size_t nl = bytes.find('\n', used);
  const size_t end = nl == std::string_view::npos ? bytes.size() : nl;
  // Takes at most one byte beyond the limit, counting what earlier calls left in m_line. With a
  // limit of 1024 and 1000 bytes held, that is 1025 - 1000 = 25 more.
  const size_t take = std::min(end - used, limit + 1 - std::min(limit + 1, m_line.size()));
  m_line.append(bytes.substr(used, take));
  used += take;
  // False also means "line not complete yet", so the caller has to check a size to tell the two
  // apart.
  if (m_line.size() > limit) return false;
  if (nl == std::string_view::npos || used != nl) return false;
  ++used;  // the '\n'
  if (!m_line.empty() && m_line.back() == '\r') m_line.pop_back();
  return true;
}

bool HttpRequestParser::TakeBody(std::string_view bytes, size_t& used) {
  const size_t take = std::min(m_need, bytes.size() - used);
  m_request.body.append(bytes.substr(used, take));
  used += take;
  m_need -= take;
  return m_need == 0;
}

size_t HttpRequestParser::Feed(std::string_view bytes) {
  size_t used = 0;
  while (used < bytes.size()) {
    switch (m_state) {
      case State::kHead: {
        m_started = true;
        // Blank lines before a request line are ignored, within the head's budget.
        while (m_head.empty() && used < bytes.size() && (bytes[used] == '\r' || bytes[used] == '\n')) {
          ++used;
          // Blank bytes never enter m_head, so they need a counter of their own to stay bounded.
          if (++m_blankBytes > m_limits.maxHeadBytes) {
            Fail(400, "blank lines instead of a request");
            return used;
          }
        }
        if (used == bytes.size()) return used;
        // Searching restarts three bytes back, enough to find an end mark split between two calls,
        // such as "\n\r" followed by "\n", without rescanning the head.
        const size_t from = m_head.size() >= 3 ? m_head.size() - 3 : 0;
        // The extra byte lets an oversized head show itself, while m_head never grows beyond
        // maxHeadBytes + 1.
        const size_t take = std::min(bytes.size() - used, m_limits.maxHeadBytes + 1 - m_head.size());
        m_head.append(bytes.substr(used, take));
        const size_t a = m_head.find("\n\r\n", from), b = m_head.find("\n\n", from);
        const size_t at = std::min(a, b);
        if (at == std::string::npos) {
          used += take;
          if (m_head.size() > m_limits.maxHeadBytes) {
            const size_t nl = m_head.find('\n');
            // A first line that has not ended within the target limit is blamed on the request
            // line; otherwise the fields are what grew too large.
            if (nl == std::string::npos || nl > m_limits.maxTargetBytes)
              Fail(414, "request line too long");
            else
              Fail(431, "request head too large");
            return used;
          }
          break;
        }
        // The head may end in "\n\r\n" or "\n\n", whichever comes first; the mark is 3 or 2 bytes
        // long.
        const size_t end = at + (at == a ? 3 : 2);
        // Gives back what was copied beyond the head: if 50 bytes were taken and the head ends 10
        // before the end of m_head, 40 count as used.
        used += take - (m_head.size() - end);
        m_head.resize(end);
        ParseHead();
        if (m_state != State::kError) m_headDone = true;
        // Returns even when body bytes are already at hand, so the caller has to feed the rest
        // again.
        return used;
      }
      case State::kBody:
        if (TakeBody(bytes, used)) m_state = State::kDone;
        break;
      case State::kChunkSize: {
        if (!TakeLine(bytes, used, 1024)) {
          if (m_line.size() > 1024) Fail(400, "chunk size line too long");
          break;
        }
        std::string_view line = m_line;
        // Anything after ';' is a chunk extension and is ignored.
        line = line.substr(0, line.find(';'));
        line = Trim(line);
        // Fifteen hex digits are at most 60 bits, so the sum below cannot overflow a 64-bit
        // size_t. For example, "1a" gives 1 * 16 + 10 = 26.
        if (line.empty() || line.size() > 15) return Fail(400, "malformed chunk size"), used;
        size_t size = 0;
        for (char c : line) {
          if (Hex(c) < 0) return Fail(400, "malformed chunk size"), used;
          size = size * 16 + static_cast<size_t>(Hex(c));
        }
        m_line.clear();
        if (size == 0) {
          // Comparing with the room left avoids adding `size` to the body length, which could
          // wrap. The subtraction cannot wrap, because the body never exceeds maxBodyBytes.
          m_state = State::kTrailers;
        } else if (size > m_limits.maxBodyBytes - m_request.body.size()) {
          return Fail(413, "request body too large"), used;
        } else {
          m_need = size;
          m_state = State::kChunkData;
        }
        break;
      }
      case State::kChunkData:
        if (TakeBody(bytes, used)) m_state = State::kChunkEnd;
        break;
      case State::kChunkEnd: {
        const char c = bytes[used++];
        // m_line remembers a CR seen here, so a CRLF split between two calls still works. A lone
        // LF is accepted too.
        if (c == '\r' && m_line.empty()) {
          m_line = "\r";
        } else if (c == '\n') {
          m_line.clear();
          m_state = State::kChunkSize;
        } else {
          return Fail(400, "chunk not followed by CRLF"), used;
        }
        break;
      }
      case State::kTrailers: {
        const size_t before = used;
        const bool line = TakeLine(bytes, used, m_limits.maxHeadBytes);
        // Counts line ends and adds up over all trailer lines, so many short lines meet the same
        // limit as one long line.
        m_trailerBytes += used - before;
        if (m_trailerBytes > m_limits.maxHeadBytes) return Fail(431, "trailer fields too large"), used;
        // The partial line stays in m_line and the next call continues it.
        if (!line) break;
        // Trailer fields are read and dropped: nothing here uses them.
        if (m_line.empty()) m_state = State::kDone;
        m_line.clear();
        break;
      }
      case State::kDone:
      case State::kError:
        return used;
    }
    // Leaves the loop as soon as the request ends, so that bytes of the next request stay unused.
    if (m_state == State::kDone || m_state == State::kError) return used;
  }
  return used;
}

bool HttpRequestParser::ParseRequestLine(std::string_view line) {
  const size_t sp1 = line.find(' ');
  const size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  // Exactly two spaces are allowed, as in "GET /a?x=1 HTTP/1.1"; a third one, or a missing
  // version, is refused.
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) {
    Fail(400, "malformed request line");
    return false;
  }
  const std::string_view method = line.substr(0, sp1);
  const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = line.substr(sp2 + 1);
  if (!IsToken(method)) return Fail(400, "malformed method"), false;
  if (target.size() > m_limits.maxTargetBytes) return Fail(414, "request line too long"), false;
  if (target.empty() || target.front() != '/' || std::any_of(target.begin(), target.end(), [](char c) {
        return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f;
      }))
    return Fail(400, "malformed request target"), false;
  if (version == "HTTP/1.1") {
    m_request.minorVersion = 1;
  } else if (version == "HTTP/1.0") {
    m_request.minorVersion = 0;
  } else {
    // Another version written as "HTTP/..." gets 505; anything else in that place is a malformed
    // request.
    return Fail(version.rfind("HTTP/", 0) == 0 ? 505 : 400, "unsupported HTTP version"), false;
  }
  m_request.method = method;
  m_request.target = target;
  // Only the part before '?' is decoded. The query stays escaped in `target`, so its separators
  // can still be told from escaped ones.
  if (!DecodePath(target.substr(0, target.find('?')), m_request.path))
    return Fail(400, "malformed escape in path"), false;
  return true;
}

void HttpRequestParser::ParseHead() {
  std::string_view head = m_head;
  bool first = true;
  while (!head.empty()) {
    const size_t nl = head.find('\n');
    std::string_view line = head.substr(0, nl);
    head.remove_prefix(nl == std::string_view::npos ? head.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;  // the blank line that ends the head
    // The CR of the line ending is already removed, so any CR found here stands inside the line.
    if (line.find('\r') != std::string_view::npos) return Fail(400, "bare CR in request head");
    if (first) {
      first = false;
      if (!ParseRequestLine(line)) return;
      continue;
    }
    if (line.front() == ' ' || line.front() == '\t') return Fail(400, "folded header line");
    const size_t colon = line.find(':');
    // The name must be a token right up to the colon, so "Host : x" fails because of the space,
    // and so does an empty name.
    if (colon == std::string_view::npos || !IsToken(line.substr(0, colon))) return Fail(400, "malformed header field");
    const std::string_view value = Trim(line.substr(colon + 1));
    if (std::any_of(value.begin(), value.end(),
                    [](char c) { return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f; }))
      return Fail(400, "control character in header field");
    if (m_request.headers.size() >= m_limits.maxHeaders) return Fail(431, "too many header fields");
    m_request.headers.emplace_back(Lower(line.substr(0, colon)), std::string(value));
  }
  // `head` and `line` are views into m_head. The fields were copied into m_request above, so
  // nothing reads those views once it is cleared.
  m_head.clear();
  m_head.shrink_to_fit();
  ChooseBodyFraming();
}

void HttpRequestParser::ChooseBodyFraming() {
  const std::string* te = m_request.Header("transfer-encoding");
  std::string length;
  for (const auto& [k, v] : m_request.headers) {
    if (k != "content-length") continue;
    // Two different lengths, or a length beside chunking, could frame the
    // body two ways: a proxy in front and this server would disagree.
    if (!length.empty() && v != length) return Fail(400, "conflicting Content-Length");
    length = v;
  }
  if (te) {
    if (!length.empty()) return Fail(400, "both Content-Length and Transfer-Encoding");
    // The value must be exactly "chunked" in any case; a list such as "gzip, chunked" gets 501.
    if (Lower(Trim(*te)) != "chunked") return Fail(501, "unsupported transfer coding");
    m_state = State::kChunkSize;
    return;
  }
  if (length.empty()) {
    m_state = State::kDone;
    return;
  }
  // Eighteen decimal digits fit in 64 bits, so std::stoull below can neither overflow nor throw.
  if (length.size() > 18 || !std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return Fail(400, "malformed Content-Length");
  m_need = std::stoull(length);
  if (m_need > m_limits.maxBodyBytes) return Fail(413, "request body too large");
  // A zero length must finish here: Feed() acts only while it has bytes, so State::kBody would
  // wait for one that need not come.
  m_state = m_need == 0 ? State::kDone : State::kBody;
}

}  // namespace ferrox::words
