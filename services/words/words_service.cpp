#include "services/words/words_service.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <thread>

#include "client/account/words/utf.h"
#include "services/words/connection_pool.h"
#include "services/words/form.h"
#include "services/words/word_list.h"

namespace ferrox::words {
namespace {

constexpr const char* kCheckPath = "/maskword/maskwords.php";
constexpr const char* kSignedPath = "/test/matchService.do";
constexpr const char* kIosPath = "/ios_check/index.php";

// What the handler learnt, for the request's log line (same thread).
struct RequestNote {
  std::chrono::steady_clock::time_point start;
  std::string outcome;
  bool active = false;  // counted in m_active
};
thread_local RequestNote t_note;

// The library listens with a backlog of 5: a burst of new clients would
// overflow it and wait a second for the SYN retry.
class HttpServer : public httplib::Server {
 public:
  void WidenBacklog() { ::listen(svr_sock_, SOMAXCONN); }
};

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string UtcStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

void Fail(httplib::Response& res, int status, const std::string& why) {
  res.status = status;
  res.set_content(why + "\n", "text/plain; charset=utf-8");
  t_note.outcome = why;
}

// The text of the "toCheck" field; on bad input the reply is already set.
std::optional<std::string> ReadToCheck(const httplib::Request& req, httplib::Response& res) {
  std::optional<std::string> text;
  if (req.is_multipart_form_data()) {
    if (req.has_file("toCheck")) text = req.get_file_value("toCheck").content;
  } else {
    const auto fields = ParseForm(req.body);
    if (!fields) {
      Fail(res, 400, "malformed form encoding");
      return std::nullopt;
    }
    if (const std::string* v = FindField(*fields, "toCheck")) text = *v;
  }
  if (!text) {
    Fail(res, 400, "missing form field toCheck");
    return std::nullopt;
  }
  if (!account::IsValidUtf8(*text)) {
    Fail(res, 400, "toCheck is not valid UTF-8");
    return std::nullopt;
  }
  return text;
}

}  // namespace

WordsService::WordsService(WordsServiceSettings settings)
    : m_settings(std::move(settings)),
      m_server(std::make_unique<HttpServer>()),
      m_gate(m_settings.maxInflight),
      m_limiter(m_settings.rateLimit, m_settings.rateBurst > 0 ? m_settings.rateBurst : m_settings.rateLimit) {
  const WordList list = LoadWordList(m_settings.wordsPath);
  for (int line : list.badLines) Log("words: line " + std::to_string(line) + " is not valid UTF-8, skipped");
  m_matcher = std::make_shared<const WordMatcher>(list.words);
  Log("words: loaded " + std::to_string(m_matcher->WordCount()) + " words from " + m_settings.wordsPath);
  Routes();
}

WordsService::~WordsService() = default;

void WordsService::Log(const std::string& line) const {
  if (m_settings.log) {
    m_settings.log(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

std::shared_ptr<const WordMatcher> WordsService::Matcher() const {
  std::lock_guard<std::mutex> guard(m_matcherLock);
  return m_matcher;
}

size_t WordsService::WordCount() const { return Matcher()->WordCount(); }

bool WordsService::Reload() {
  try {
    const WordList list = LoadWordList(m_settings.wordsPath);
    for (int line : list.badLines) Log("words: line " + std::to_string(line) + " is not valid UTF-8, skipped");
    auto fresh = std::make_shared<const WordMatcher>(list.words);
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
  const auto matcher = Matcher();
  std::vector<uint32_t> ids;
  matcher->Collect(utf8Text, ids);
  if (ids.empty()) return "{}";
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

void WordsService::Routes() {
  auto& svr = *m_server;
  const int threads = std::max(1, m_settings.threads);
  svr.new_task_queue = [this, threads] {
    // A request whose reply could not be written never reaches the logger;
    // its connection's end uncounts it.
    return new ConnectionPool(static_cast<size_t>(threads), [this] {
      if (t_note.active) m_active.fetch_sub(1);
      t_note = RequestNote{};
    });
  };
  svr.set_payload_max_length(m_settings.maxBodyBytes);
  svr.set_keep_alive_max_count(100000);
  svr.set_tcp_nodelay(true);
  svr.set_read_timeout(10, 0);
  svr.set_keep_alive_timeout(std::max(1, m_settings.idleSeconds));

  svr.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
    t_note.start = std::chrono::steady_clock::now();
    t_note.outcome.clear();
    if (!t_note.active) m_active.fetch_add(1);
    t_note.active = true;
    return httplib::Server::HandlerResponse::Unhandled;
  });
  svr.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    const char* text = res.status == 413   ? "request body too large"
                       : res.status == 404 ? "not found"
                       : res.status == 400 ? "bad request"
                       : res.status == 414 ? "request URI too long"
                                           : "request failed";
    res.set_content(std::string(text) + "\n", "text/plain; charset=utf-8");
    if (t_note.outcome.empty()) t_note.outcome = text;
    return httplib::Server::HandlerResponse::Handled;
  }));
  svr.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) { Fail(res, 500, "internal error"); });
  svr.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    // The checked text and the query (it carries the signature) stay out of the log.
    const double ms =
        t_note.start.time_since_epoch().count() == 0
            ? 0.0
            : std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t_note.start).count();
    char tail[64];
    std::snprintf(tail, sizeof tail, " %.2fms", ms);
    Log(UtcStamp() + " " + req.remote_addr + " " + req.method + " " + req.path + " " + std::to_string(res.status) +
        " in=" + std::to_string(req.body.size()) + " " + (t_note.outcome.empty() ? "-" : t_note.outcome) + tail);
    if (t_note.active) m_active.fetch_sub(1);
    t_note = RequestNote{};
  });

  auto check = [this](const httplib::Request& req, httplib::Response& res, bool leadingSpace) {
    const auto text = ReadToCheck(req, res);
    if (!text) return;
    const char* lead = leadingSpace ? " " : "";
    if (!m_limiter.Allow(req.remote_addr, SteadySeconds())) {
      res.set_content(std::string(lead) + "1003:rate limit exceeded, retry later", "text/plain; charset=utf-8");
      t_note.outcome = "busy(rate)";
      return;
    }
    if (!m_gate.TryEnter()) {
      res.set_content(std::string(lead) + "1003:too many checks running, retry later", "text/plain; charset=utf-8");
      t_note.outcome = "busy(inflight)";
      return;
    }
    std::string json;
    try {
      json = MatchJson(*text);
    } catch (...) {
      m_gate.Leave();
      throw;
    }
    m_gate.Leave();
    t_note.outcome = json == "{}" ? "clean" : "found";
    res.set_content(lead + json, "text/plain; charset=utf-8");
  };

  svr.Post(kCheckPath, [check](const httplib::Request& req, httplib::Response& res) { check(req, res, true); });

  svr.Post(kSignedPath, [this, check](const httplib::Request& req, httplib::Response& res) {
    if (!m_settings.sign) return Fail(res, 403, "signed requests are not enabled");
    const size_t q = req.target.find('?');
    const auto query =
        ParseForm(q == std::string::npos ? std::string_view{} : std::string_view(req.target).substr(q + 1));
    if (!query) return Fail(res, 403, "malformed query");
    const int64_t now = m_settings.unixNow ? m_settings.unixNow() : static_cast<int64_t>(std::time(nullptr));
    const SignVerdict verdict = VerifySignature(*query, *m_settings.sign, now);
    if (verdict != SignVerdict::kOk) return Fail(res, 403, ToString(verdict));
    check(req, res, false);
  });

  svr.Get(kIosPath, [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(m_settings.iosSwitch ? "1" : "200", "text/plain; charset=utf-8");
    t_note.outcome = m_settings.iosSwitch ? "switch-on" : "switch-off";
  });
}

int WordsService::Bind(const std::string& host, int port) {
  const int bound = port == 0 ? m_server->bind_to_any_port(host) : (m_server->bind_to_port(host, port) ? port : -1);
  if (bound >= 0) static_cast<HttpServer&>(*m_server).WidenBacklog();
  return bound;
}

bool WordsService::Run() { return m_server->listen_after_bind(); }

void WordsService::Stop() { m_server->stop(); }

bool WordsService::WaitIdle(std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // A request whose headers were arriving at Stop() is counted a moment
  // later, so idle must be seen twice, a short while apart.
  for (int quiet = 0; quiet < 2;) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    quiet = m_active.load() == 0 ? quiet + 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace ferrox::words
