/*
 * Drives the request parser with literal bytes, without a socket. Feed takes a piece and returns
 * how many bytes it used, and the caller offers the rest again until the parser is done or has
 * failed. The tests check that the outcome does not depend on where reads split the input, that
 * bytes of a following request stay with the caller, and that connection headers are interpreted
 * per HTTP version.
 */
#include "services/words/http_request.h"

#include <gtest/gtest.h>

namespace ferrox::words {
namespace {

struct Outcome {
  HttpRequestParser::State state;
  // Stays 0 unless the parser failed; otherwise the HTTP status to answer with.
  int status = 0;
  std::string method, path, body;
  size_t used = 0;
};

// Feeds `bytes` in pieces of `piece` bytes (0 = all at once), as reads would split them.
Outcome Parse(const std::string& bytes, size_t piece, HttpLimits limits = {}) {
  HttpRequestParser p(limits);
  Outcome o;
  size_t at = 0;
  // Stops at the first finished or failed request, so `used` can be less than the input. Input
  // that runs out early also ends the loop, leaving the state the parser was waiting in.
  while (at < bytes.size() && !p.Done() && !p.Failed()) {
    const size_t n = piece == 0 ? bytes.size() - at : std::min(piece, bytes.size() - at);
    const size_t used = p.Feed(std::string_view(bytes).substr(at, n));
    // Feed may use less than it was offered, so the next piece starts after the bytes really used,
    // not after n.
    at += used;
    if (used == 0 && !p.Done() && !p.Failed()) ADD_FAILURE() << "no progress";
    p.TakeHeadDone();
  }
  o.state = p.state();
  o.status = p.errorStatus();
  o.method = p.request().method;
  o.path = p.request().path;
  o.body = p.request().body;
  o.used = at;
  return o;
}

TEST(HttpRequestParser, SameResultHoweverTheBytesAreSplit) {
  using S = HttpRequestParser::State;
  struct Case {
    const char* name;
    std::string bytes;
    S state;
    int status;
    std::string body;
  };
  // Both size cases sit right at the 65536-byte limit. A Content-Length of 65537 is one too many,
  // and the chunked body fills the limit exactly with 0x10000 bytes, so the announcement of one
  // more byte must fail before that byte arrives. The endless cases have no line end, so they must
  // fail on length alone. The incomplete case is no error: it waits in kBody with 3 of 9 bytes.
  const Case cases[] = {
      {"plain get", "GET /ios_check/index.php?x=1 HTTP/1.1\r\nHost: a\r\n\r\n", S::kDone, 0, ""},
      {"bare LF lines", "GET /a%20b HTTP/1.0\nHost: a\n\n", S::kDone, 0, ""},
      {"leading blank lines", "\r\n\r\nGET / HTTP/1.1\r\n\r\n", S::kDone, 0, ""},
      {"length body", "POST /p HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", S::kDone, 0, "hello"},
      {"chunked",
       "POST /p HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n3;ext=1\r\nabc\r\n2\r\nde\r\n0\r\nT: x\r\n\r\n", S::kDone,
       0, "abcde"},
      {"same length twice", "POST /p HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\nz", S::kDone, 0, "z"},
      {"conflicting lengths", "POST /p HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", S::kError, 400, ""},
      {"length and chunked", "POST /p HTTP/1.1\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n", S::kError,
       400, ""},
      {"other coding", "POST /p HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", S::kError, 501, ""},
      {"signed length", "POST /p HTTP/1.1\r\nContent-Length: -1\r\n\r\n", S::kError, 400, ""},
      {"length over limit", "POST /p HTTP/1.1\r\nContent-Length: 65537\r\n\r\n", S::kError, 413, ""},
      {"chunks over limit",
       "POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n10000\r\n" + std::string(0x10000, 'a') + "\r\n1\r\n",
       S::kError, 413, ""},
      {"bad chunk size", "POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", S::kError, 400, ""},
      {"chunk without CRLF", "POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab", S::kError, 400, ""},
      {"folded header", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", S::kError, 400, ""},
      {"control in header", "GET / HTTP/1.1\r\nA: b\x01\r\n\r\n", S::kError, 400, ""},
      {"bad escape in path", "GET /%zz HTTP/1.1\r\n\r\n", S::kError, 400, ""},
      {"no slash", "GET x HTTP/1.1\r\n\r\n", S::kError, 400, ""},
      {"three spaces", "GET / x HTTP/1.1\r\n\r\n", S::kError, 400, ""},
      {"version", "GET / HTTP/3\r\n\r\n", S::kError, 505, ""},
      {"long target", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n", S::kError, 414, ""},
      {"endless request line", "GET /" + std::string(20000, 'a'), S::kError, 414, ""},
      {"endless headers", "GET / HTTP/1.1\r\n" + std::string(20000, 'a'), S::kError, 431, ""},
      {"too many headers",
       "GET / HTTP/1.1\r\n" +
           [] {
             std::string h;
             // The 70 lines come to only 550 bytes, so it is their number and not their size that
             // must give 431.
             for (int i = 0; i < 70; ++i) h += "H" + std::to_string(i) + ": v\r\n";
             return h;
           }() +
           "\r\n",
       S::kError, 431, ""},
      {"incomplete", "POST /p HTTP/1.1\r\nContent-Length: 9\r\n\r\nabc", S::kBody, 0, "abc"},
  };
  for (const auto& c : cases) {
    // A piece of 1 splits every CRLF, escape and chunk size; 7 cuts at uneven places.
    for (size_t piece : {size_t{0}, size_t{1}, size_t{7}}) {
      const Outcome o = Parse(c.bytes, piece);
      EXPECT_EQ(o.state, c.state) << c.name << " piece " << piece;
      EXPECT_EQ(o.status, c.status) << c.name << " piece " << piece;
      // The body is compared only where parsing did not fail, since a failed request may already
      // hold part of one.
      if (c.state == S::kDone || c.state == S::kBody) { EXPECT_EQ(o.body, c.body) << c.name << " piece " << piece; }
    }
  }
  // The table does not compare paths, so the decoding of %20 is checked here.
  EXPECT_EQ(Parse("GET /a%20b HTTP/1.0\nHost: a\n\n", 1).path, "/a b");
}

TEST(HttpRequestParser, LeavesTheNextRequestUnread) {
  const std::string one = "POST /p HTTP/1.1\r\nContent-Length: 2\r\n\r\nok";
  const std::string two = one + "GET /q HTTP/1.1\r\n\r\n";
  HttpRequestParser p;
  size_t used = p.Feed(two);
  EXPECT_TRUE(p.TakeHeadDone());
  EXPECT_FALSE(p.TakeHeadDone());  // once per request
  // Resumes at the first unused byte; if the first call already finished the request, this one
  // must use nothing more.
  used += p.Feed(std::string_view(two).substr(used));
  ASSERT_TRUE(p.Done());
  // The first request is 41 bytes long; using a 42nd would cost the next request its opening G.
  EXPECT_EQ(used, one.size());
  EXPECT_EQ(p.request().body, "ok");
  // The finished request stays readable until Reset, which readies the same parser for the next
  // one on the connection.
  p.Reset();
  p.Feed(std::string_view(two).substr(used));
  ASSERT_TRUE(p.Done());
  EXPECT_EQ(p.request().path, "/q");
}

TEST(HttpRequest, KeepAliveAndExpect) {
  // Returns a copy, because the parser dies with the lambda. The head alone is enough: the last
  // request below never sends its one body byte.
  auto parse = [](const std::string& head) {
    HttpRequestParser p;
    p.Feed(head);
    return p.request();
  };
  // HTTP/1.1 stays open unless told to close, and 1.0 closes unless asked to keep alive. The
  // option is matched in any letter case and anywhere in a comma-separated list.
  EXPECT_TRUE(parse("GET / HTTP/1.1\r\n\r\n").KeepAlive());
  EXPECT_FALSE(parse("GET / HTTP/1.1\r\nConnection: Close\r\n\r\n").KeepAlive());
  EXPECT_FALSE(parse("GET / HTTP/1.0\r\n\r\n").KeepAlive());
  EXPECT_TRUE(parse("GET / HTTP/1.0\r\nConnection: te, keep-alive\r\n\r\n").KeepAlive());
  EXPECT_TRUE(parse("POST / HTTP/1.1\r\nExpect: 100-Continue\r\nContent-Length: 1\r\n\r\n").ExpectsContinue());
}

}  // namespace
}  // namespace ferrox::words
