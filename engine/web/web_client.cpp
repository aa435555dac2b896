/*
 * Runs HTTP requests on one libcurl multi handle. Start turns a request's shared state into a
 * configured easy handle, Poll advances the transfers, Finish translates curl's outcome into the
 * response, and Complete runs the callback and wakes the waiting routine. Requests that end,
 * whether by finishing, by Abort or by a failed Start, go into finished_ first, so callbacks run
 * from Poll and not from inside Start or Abort. Both the request state and the client hold raw
 * links to each other's objects, which are cleared as a request ends.
 */
#include "engine/web/web_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

#include "engine/core/log.h"

namespace engine {

namespace {
struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

std::string Trim(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return std::string(s);
}
}  // namespace

// Owns the curl objects of one request and keeps its state alive while curl works on it. Curl
// stores this object's address (private pointer, callback data, error buffer), so it lives behind
// a unique_ptr and must not move in memory.
struct WebClient::Transfer {
  std::shared_ptr<WebRequest::State> state;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string status_line;
  char errbuf[CURL_ERROR_SIZE] = {};

  ~Transfer() {
    // The easy handle goes first because it still refers to the header list, which curl does not
    // copy.
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
  }

  static size_t OnBody(char* data, size_t size, size_t n, void* self) {
    auto* t = static_cast<Transfer*>(self);
    // Curl delivers a body in pieces of its own choosing, so each piece is appended. Returning a
    // count other than size * n would make curl fail the transfer.
    t->state->response.body.insert(t->state->response.body.end(), data, data + size * n);
    return size * n;
  }
  static size_t OnHeader(char* data, size_t size, size_t n, void* self) {
    auto* t = static_cast<Transfer*>(self);
    // The data is not null-terminated, so the view is bounded by the given length.
    std::string_view line(data, size * n);
    if (line.starts_with("HTTP/")) {  // a new response (after a redirect or 100-continue)
      t->status_line = Trim(line);
      // After a 301 followed by a 200, only the headers of the 200 remain.
      t->state->response.headers.clear();
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      t->state->response.headers[Trim(line.substr(0, colon))] = Trim(line.substr(colon + 1));
    }
    return size * n;
  }
};

WebClient::WebClient() {
  // A function-local static, so curl_global_init runs once, before the first multi handle is
  // created.
  static CurlGlobal global;
  multi_ = curl_multi_init();
}

WebClient::~WebClient() {
  for (auto& t : transfers_) {
    // An easy handle must leave the multi handle before it is cleaned up, which happens in
    // transfers_.clear() below.
    curl_multi_remove_handle(static_cast<CURLM*>(multi_), t->easy);
    t->state->response.result = WebResult::Aborted;
    t->state->response.error = "Request aborted";
    // Copies of the request may outlive the client, so their state must not keep pointers into it.
    t->state->transfer = nullptr;
    t->state->client = nullptr;
  }
  transfers_.clear();
  for (auto& s : finished_) s->client = nullptr;
  finished_.clear();
  curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

// Marks the request as sent before anything can fail, so a request that could not start cannot be
// sent again either.
void WebClient::Start(const std::shared_ptr<WebRequest::State>& s) {
  s->sent = true;
  s->client = this;
  auto t = std::make_unique<Transfer>();
  t->state = s;
  CURL* e = t->easy = curl_easy_init();
  if (!e) {
    s->response.result = WebResult::ConnectionError;
    s->response.error = "could not create a transfer";
    // The failure is queued like a finished transfer, so the caller hears of it in the next Poll
    // and not during Start.
    finished_.push_back(s);
    return;
  }
  curl_easy_setopt(e, CURLOPT_URL, s->url.c_str());
  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
  // Keeps curl from using signals for time-outs, which is unsuitable in a multi-threaded process.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 32L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Curl takes whole milliseconds: 2.5 seconds becomes 2500. Zero or less leaves the transfer
  // without a limit.
  if (s->timeout > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(s->timeout * 1000.0f));

  if (s->method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (s->method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    if (s->method == "POST") {
      curl_easy_setopt(e, CURLOPT_POST, 1L);
    } else {
      // Replaces only the verb. With a body, the POST options below make curl send it, so a PUT
      // goes out as a POST under another name; a DELETE without a body skips them.
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, s->method.c_str());
    }
    if (s->has_body || s->method == "POST") {
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(s->body.size()));
      // Curl keeps this pointer without copying the data, so the body must stay unchanged until
      // the transfer ends. The explicit size lets bodies contain zero bytes.
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, s->body.empty() ? "" : reinterpret_cast<const char*>(s->body.data()));
    }
  }
  bool has_expect = false;
  for (const auto& [k, v] : s->headers) {
    t->headers = curl_slist_append(t->headers, (k + ": " + v).c_str());
    if (k == "Expect") has_expect = true;
  }
  // A header name with nothing after the colon tells curl to leave out the one it would add
  // itself.
  if (!has_expect) t->headers = curl_slist_append(t->headers, "Expect:");  // no 100-continue round trip
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);

  s->transfer = t.get();
  // This only registers the handle; network work begins with curl_multi_perform in Poll.
  curl_multi_add_handle(static_cast<CURLM*>(multi_), e);
  transfers_.push_back(std::move(t));
}

void WebClient::Abort(WebRequest::State& s) {
  auto it = std::find_if(transfers_.begin(), transfers_.end(), [&](auto& t) { return t->state.get() == &s; });
  // Not in the list means never started here or already ended, so the stored result stays as it
  // is.
  if (it == transfers_.end()) return;
  // Holding the transfer locally keeps the state alive and delays the handle's cleanup until it
  // has left the multi handle.
  std::unique_ptr<Transfer> t = std::move(*it);
  transfers_.erase(it);
  curl_multi_remove_handle(static_cast<CURLM*>(multi_), t->easy);
  s.transfer = nullptr;
  s.response.result = WebResult::Aborted;
  s.response.error = "Request aborted";
  finished_.push_back(t->state);
}

void WebClient::Finish(Transfer& t, int code) {
  WebResponse& r = t.state->response;
  // CURLE_OK means only that the exchange completed; a 404 or 503 still arrives here and becomes a
  // ProtocolError, with its body and headers kept.
  if (code == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    r.statusCode = status;
    if (status >= 400) {
      r.result = WebResult::ProtocolError;
      r.error = t.status_line.empty() ? "HTTP/1.1 " + std::to_string(status) : t.status_line;
    } else {
      r.result = WebResult::Success;
    }
  } else {
    r.result = WebResult::ConnectionError;
    r.timedOut = code == CURLE_OPERATION_TIMEDOUT;
    r.error = t.errbuf[0] ? t.errbuf : curl_easy_strerror(static_cast<CURLcode>(code));
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    // Stays 0 when no response came, but a transfer that breaks off in the body can still report
    // 200.
    r.statusCode = status;
  }
}

void WebClient::Complete(const std::shared_ptr<WebRequest::State>& s) {
  s->client = nullptr;
  if (s->on_done) {
    // Moving the callback out means it can run only once, and what it captured is released when
    // this block ends. Exceptions stop here so that the other finished requests still complete.
    WebCallback cb = std::move(s->on_done);
    try {
      cb(s->response);
    } catch (const std::exception& e) {
      LogError("Exception in a web request callback for " + s->url + ": " + e.what());
    } catch (...) { LogError("Unknown exception in a web request callback for " + s->url); }
  }
  if (s->waiter_sched) {
    RoutineScheduler* sched = std::exchange(s->waiter_sched, nullptr);
    // The routine may have ended while the request ran, so it is queued only if still live.
    if (sched->IsWaiterLive(s->waiter)) sched->QueueNextFrame(s->waiter);
  }
}

void WebClient::Poll() {
  // The queue below is handled even with no transfers, since Start and Abort can fill it by
  // themselves.
  if (!transfers_.empty()) {
    int running = 0;
    curl_multi_perform(static_cast<CURLM*>(multi_), &running);
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(static_cast<CURLM*>(multi_), &left)) {
      if (m->msg != CURLMSG_DONE) continue;
      Transfer* raw = nullptr;
      curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &raw);
      // Copied now because curl invalidates the message once its handle is removed.
      const int code = m->data.result;
      auto it = std::find_if(transfers_.begin(), transfers_.end(), [&](auto& t) { return t.get() == raw; });
      if (it == transfers_.end()) continue;
      std::unique_ptr<Transfer> t = std::move(*it);
      transfers_.erase(it);
      Finish(*t, code);
      curl_multi_remove_handle(static_cast<CURLM*>(multi_), t->easy);
      t->state->transfer = nullptr;
      finished_.push_back(t->state);
    }
  }
  // Callbacks may start new requests; those finish in a later poll.
  std::vector<std::shared_ptr<WebRequest::State>> done;
  // Swapping first keeps the loop valid when a callback calls Start or Abort, which may append to
  // finished_.
  done.swap(finished_);
  for (auto& s : done) Complete(s);
}

void WebClient::WaitForActivity(int ms) {
  // With no transfers curl_multi_poll would sleep for the full time, so return at once.
  if (transfers_.empty() || ms <= 0) return;
  int n = 0;
  curl_multi_poll(static_cast<CURLM*>(multi_), nullptr, 0, ms, &n);
}

}  // namespace engine
