/*
 * Answers the word-check requests that the HTTP server passes in. Handle picks the endpoint by
 * path, checks method and signature, and lets Check read the form, apply the limits and run the
 * matcher through MatchJson. The word list is an immutable matcher behind a shared pointer, which
 * Reload replaces under m_matcherLock while checks go on using their own copy of the pointer.
 * Bind, Run and Stop pass straight to the server, and WaitIdle polls its count of active requests.
 */
#include "services/words/words_service.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <thread>
#include <variant>

#include "client/account/words/utf.h"
#include "services/words/form.h"
#include "services/words/log_text.h"
#include "services/words/word_list.h"

namespace ferrox::words {
namespace {

// Paths are compared exactly, so a different case or a trailing slash ends in 404.
constexpr const char* kCheckPath = "/maskword/maskwords.php";
constexpr const char* kSignedPath = "/test/matchService.do";
constexpr const char* kIosPath = "/ios_check/index.php";

// Time for the rate limiter, taken from the steady clock so that setting the system clock does not
// disturb it.
double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string UtcStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // gmtime_r writes to the local tm; gmtime would share one buffer between the server's threads.
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

HttpResponse Fail(int status, const std::string& why) { return PlainResponse(status, why); }

// Leaves the status at HttpResponse's default; `outcome` is the word shown in the request log, not
// part of the body.
HttpResponse Text(std::string body, std::string outcome) {
  HttpResponse res;
  res.body = std::move(body);
  res.outcome = std::move(outcome);
  return res;
}

// The text of the one "toCheck" field, or the refusal to answer with.
std::variant<std::string, HttpResponse> ReadToCheck(const HttpRequest& req) {
  const std::string* type = req.Header("content-type");
  std::optional<FormFields> fields;
  // Without a multipart boundary the body is parsed as urlencoded, whatever the content type says.
  if (const auto boundary = MultipartBoundary(type ? *type : "")) {
    fields = ParseMultipartForm(req.body, *boundary);
  } else {
    fields = ParseForm(req.body);
  }
  if (!fields) return Fail(400, "malformed form encoding");
  // Two values could be read two ways (a filter in front may check the
  // other one), so the form is refused rather than half checked.
  const size_t count = CountField(*fields, "toCheck");
  if (count == 0) return Fail(400, "missing form field toCheck");
  if (count > 1) return Fail(400, "malformed form: toCheck given more than once");
  const std::string& text = *FindField(*fields, "toCheck");
  if (!account::IsValidUtf8(text)) return Fail(400, "toCheck is not valid UTF-8");
  // Returns a copy, because `text` refers into the local `fields`.
  return text;
}

// Thread count and both times are raised to at least 1, so a setting of 0 or less becomes 1; the
// connection and body limits pass through unchanged.
HttpServerSettings ServerSettings(const WordsServiceSettings& s) {
  HttpServerSettings out;
  out.threads = std::max(1, s.threads);
  out.maxConnections = s.maxConnections;
  out.maxPerClient = s.maxPerClient;
  out.requestDeadline = std::chrono::seconds(std::max(1, s.requestSeconds));
  out.idleTimeout = std::chrono::seconds(std::max(1, s.idleSeconds));
  out.limits.maxBodyBytes = s.maxBodyBytes;
  return out;
}

}  // namespace

// The gate and the limiter read m_settings, not the parameter, which has already been moved from.
// A burst of 0 or less falls back to the rate itself.
WordsService::WordsService(WordsServiceSettings settings)
    : m_settings(std::move(settings)),
      m_gate(m_settings.maxInflight),
      m_limiter(m_settings.rateLimit, m_settings.rateBurst > 0 ? m_settings.rateBurst : m_settings.rateLimit) {
  // An unreadable file throws out of the constructor, while Reload catches the same error and
  // keeps the old list.
  const WordList list = LoadWordList(m_settings.wordsPath);
  for (int line : list.badLines) Log("words: line " + std::to_string(line) + " is not valid UTF-8, skipped");
  // No lock is needed yet: the server that calls Handle is created further down.
  m_matcher = std::make_shared<const WordMatcher>(list.words);
  Log("words: loaded " + std::to_string(m_matcher->WordCount()) + " words from " + m_settings.wordsPath);
  m_server = std::make_unique<HttpServer>(
      ServerSettings(m_settings),
      [this](const HttpRequest& req, const std::string& client) { return Handle(req, client); },
      [this](const HttpExchange& ex) { LogExchange(ex); }, [this](const std::string& line) { Log(line); });
}

WordsService::~WordsService() = default;

void WordsService::Log(const std::string& line) const {
  if (m_settings.log) {
    m_settings.log(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

// The lock covers only the pointer copy. The caller's copy keeps that matcher alive even if Reload
// replaces it meanwhile.
std::shared_ptr<const WordMatcher> WordsService::Matcher() const {
  std::lock_guard<std::mutex> guard(m_matcherLock);
  return m_matcher;
}

size_t WordsService::WordCount() const { return Matcher()->WordCount(); }

bool WordsService::Reload() {
  try {
    const WordList list = LoadWordList(m_settings.wordsPath);
    for (int line : list.badLines) Log("words: line " + std::to_string(line) + " is not valid UTF-8, skipped");
    // Built before the lock is taken, so checks are not held up while a long list is prepared.
    auto fresh = std::make_shared<const WordMatcher>(list.words);
    // Read now because `fresh` is empty once it has been moved into m_matcher.
    const size_t count = fresh->WordCount();
    {
      std::lock_guard<std::mutex> guard(m_matcherLock);
      m_matcher = std::move(fresh);
    }
    Log("words: reloaded " + std::to_string(count) + " words from " + m_settings.wordsPath);
    return true;
  } catch (const std::exception& e) {
    Log(std::string("words: reload failed, keeping the current list: ") + e.what());
    return false;
  }
}

std::string WordsService::MatchJson(std::string_view utf8Text) const {
  // One matcher serves the whole call: ids from one list would name other words in a reloaded one.
  const auto matcher = Matcher();
  std::vector<uint32_t> ids;
  matcher->Collect(utf8Text, ids);
  if (ids.empty()) return "{}";
  // Sorting puts equal ids side by side and brings words into list order, which ordered_json
  // keeps. Ids 2, 0, 2 become 0, 2, 2, giving word 0 a count of 1 and word 2 a count of 2.
  std::sort(ids.begin(), ids.end());
  nlohmann::ordered_json found = nlohmann::ordered_json::object();
  for (size_t i = 0; i < ids.size();) {
    size_t j = i;
    while (j < ids.size() && ids[j] == ids[i]) ++j;
    found[matcher->Word(ids[i])] = j - i;
    i = j;
  }
  return found.dump();
}

void WordsService::LogExchange(const HttpExchange& ex) const {
  // The checked text and the query (it carries the signature) stay out of the log.
  char tail[64];
  std::snprintf(tail, sizeof tail, " %.2fms", ex.milliseconds);
  // Empty parts are written as "-" so that the number of columns stays the same.
  Log(UtcStamp() + " " + ex.client + " " + (ex.method.empty() ? "-" : EscapeForLog(ex.method)) + " " +
      (ex.path.empty() ? "-" : EscapeForLog(ex.path)) + " " + std::to_string(ex.status) +
      " in=" + std::to_string(ex.bodyBytes) + " " + (ex.outcome.empty() ? "-" : ex.outcome) + tail);
}

// The form is read first, so a malformed one is refused without asking the limiter or the gate.
// Both busy replies go through Text like a result, so a client must tell them apart by the "1003:"
// at the start of the body, after the optional space.
HttpResponse WordsService::Check(const HttpRequest& req, const std::string& client, bool leadingSpace) {
  auto read = ReadToCheck(req);
  if (auto* refusal = std::get_if<HttpResponse>(&read)) return std::move(*refusal);
  const std::string& text = std::get<std::string>(read);
  const std::string lead = leadingSpace ? " " : "";
  if (!m_limiter.Allow(client, SteadySeconds()))
    return Text(lead + "1003:rate limit exceeded, retry later", "busy(rate)");
  // From here on each path must call Leave() exactly once, or the slot stays taken.
  if (!m_gate.TryEnter()) return Text(lead + "1003:too many checks running, retry later", "busy(inflight)");
  std::string json;
  try {
    json = MatchJson(text);
  } catch (...) {
    // Gives the slot back when matching throws, for example when memory runs out, then lets the
    // exception travel on.
    m_gate.Leave();
    throw;
  }
  m_gate.Leave();
  return Text(lead + json, json == "{}" ? "clean" : "found");
}

HttpResponse WordsService::Handle(const HttpRequest& req, const std::string& client) {
  // Builds the 405 reply, naming the accepted method in both the body and the Allow header.
  const auto only = [&](const char* method) {
    HttpResponse res = Fail(405, std::string("use ") + method);
    res.headers.emplace_back("Allow", method);
    return res;
  };
  if (req.path == kCheckPath) return req.method == "POST" ? Check(req, client, true) : only("POST");
  if (req.path == kSignedPath) {
    if (req.method != "POST") return only("POST");
    if (!m_settings.sign) return Fail(403, "signed requests are not enabled");
    // The query is cut from the raw target: for "/a?ts=1" q is 2 and the parser sees "ts=1".
    const size_t q = req.target.find('?');
    const auto query =
        ParseForm(q == std::string::npos ? std::string_view{} : std::string_view(req.target).substr(q + 1));
    if (!query) return Fail(403, "malformed query");
    const int64_t now = m_settings.unixNow ? m_settings.unixNow() : static_cast<int64_t>(std::time(nullptr));
    // The signature covers the query fields only, and it is checked before Check() parses the
    // body.
    const SignVerdict verdict = VerifySignature(*query, *m_settings.sign, now);
    if (verdict != SignVerdict::kOk) return Fail(403, ToString(verdict));
    return Check(req, client, false);
  }
  if (req.path == kIosPath) {
    if (req.method != "GET" && req.method != "HEAD") return only("GET");
    // "200" here is body text for the switched-off state, not an HTTP status.
    return Text(m_settings.iosSwitch ? "1" : "200", m_settings.iosSwitch ? "switch-on" : "switch-off");
  }
  return Fail(404, "not found");
}

int WordsService::Bind(const std::string& host, int port, std::string& error) {
  return m_server->Bind(host, port, error);
}

bool WordsService::Run() { return m_server->Run(); }

void WordsService::Stop() { m_server->Stop(); }

bool WordsService::WaitIdle(std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // A connection may start reading a request just before Stop() reaches
  // it, so idle must be seen twice, a short while apart.
  for (int quiet = 0; quiet < 2;) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Any active request resets the count to 0. The samples are at least 20 ms apart, so a limit
    // shorter than that returns false even on an idle server.
    quiet = m_server->ActiveRequests() == 0 ? quiet + 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace ferrox::words
