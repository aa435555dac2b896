/*
 * Builds HTTP requests and hands them to a WebClient, either with a callback or through co_await.
 * The setters fill a State shared by copies of the request, and the client writes the response
 * into that same State, so a copy sees the result too. Configure a request before sending it,
 * because WebClient::Start reads the settings once. A default-constructed request has no State:
 * setters ignore it and getters read an empty stand-alone one.
 */
#include "engine/web/web_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

#include "engine/core/log.h"
#include "engine/runtime/engine.h"
#include "engine/web/web_client.h"

namespace engine {

std::string WebResponse::header(std::string_view name) const {
  // The map's keys are case-sensitive, so this scans instead of using find. The size test comes
  // first because std::equal reads as many characters of name as k has.
  for (const auto& [k, v] : headers)
    if (k.size() == name.size() && std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
          // The casts matter: tolower is undefined for negative char values.
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return v;
  return {};
}

WebRequest::WebRequest(std::string url, std::string method) : s_(std::make_shared<State>()) {
  s_->url = std::move(url);
  s_->method = std::move(method);
}

WebRequest WebRequest::Get(std::string url) { return WebRequest(std::move(url), "GET"); }

// Encodes byte by byte, so a multi-byte character becomes several escapes. For '&' (0x26) the high
// half gives '2' and the low half '6': "a b&c" becomes "a+b%26c".
static std::string FormEscape(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

WebRequest WebRequest::PostForm(std::string url, const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string body;
  for (const auto& [k, v] : fields) {
    // Even an empty pair leaves "=" in the body, so this test is false only for the first field.
    // Fields a=1 and b="x y" give "a=1&b=x+y".
    if (!body.empty()) body += '&';
    body += FormEscape(k) + "=" + FormEscape(v);
  }
  return Post(std::move(url), std::string_view(body), "application/x-www-form-urlencoded");
}

WebRequest WebRequest::Post(std::string url, Bytes body, std::string contentType) {
  WebRequest r(std::move(url), "POST");
  r.SetBody(std::move(body));
  r.SetHeader("Content-Type", std::move(contentType));
  return r;
}

WebRequest WebRequest::Post(std::string url, std::string_view body, std::string contentType) {
  // The bytes are copied, so the view need not outlive the call.
  return Post(std::move(url), Bytes(body.begin(), body.end()), std::move(contentType));
}

static WebRequest::State& Need(const std::shared_ptr<WebRequest::State>& s) {
  // One shared object lets the getters return references for an empty request. It must never be
  // modified, as all empty requests read it.
  static WebRequest::State empty;
  return s ? *s : empty;
}

WebRequest& WebRequest::SetMethod(std::string method) {
  if (s_) s_->method = std::move(method);
  return *this;
}

WebRequest& WebRequest::SetHeader(std::string name, std::string value) {
  if (!s_) return *this;
  // Setting the same name again, spelled identically, replaces the value in place.
  for (auto& [k, v] : s_->headers)
    if (k == name) {
      v = std::move(value);
      return *this;
    }
  s_->headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

WebRequest& WebRequest::SetBody(Bytes body) {
  if (!s_) return *this;
  s_->body = std::move(body);
  s_->has_body = true;
  return *this;
}

WebRequest& WebRequest::SetTimeout(float seconds) {
  if (s_) s_->timeout = seconds;
  return *this;
}

const std::string& WebRequest::url() const { return Need(s_).url; }
const std::string& WebRequest::method() const { return Need(s_).method; }
bool WebRequest::sent() const { return s_ && s_->sent; }
bool WebRequest::isDone() const { return s_ && s_->response.isDone(); }
const WebResponse& WebRequest::response() const { return Need(s_).response; }

WebRequest& WebRequest::Send(WebClient& client, WebCallback onDone) {
  if (!s_) {
    LogError("WebRequest::Send on an empty request; build it with WebRequest::Get/Post");
    return *this;
  }
  if (s_->sent) {
    LogError("WebRequest to " + s_->url + " was already sent; create a new request to send again");
    return *this;
  }
  // Stored only after the sent check, so a refused second Send cannot replace the first callback.
  s_->on_done = std::move(onDone);
  client.Start(s_);
  return *this;
}

WebRequest& WebRequest::Send(WebCallback onDone) { return Send(Engine::Current().web(), std::move(onDone)); }

void WebRequest::Abort() {
  // Requests not yet sent have no client, and finished ones waiting for their callback keep their
  // result.
  if (s_ && s_->client && !s_->response.isDone()) s_->client->Abort(*s_);
}

// A null state counts as ready, so await_suspend can use s without a check.
bool WebRequest::Awaiter::await_ready() const noexcept { return !s || s->response.isDone(); }

void WebRequest::Awaiter::await_suspend(Routine::Handle h) {
  RoutineScheduler* sched = RoutineScheduler::Resuming();
  // The waiter is recorded before Start so that the completion finds it. If the request was
  // already sent, the routine just joins it.
  s->waiter_sched = sched;
  s->waiter = RoutineScheduler::WaiterOf(h);
  if (!s->sent) {
    if (sched && sched->web()) {
      sched->web()->Start(s);
    } else {
      s->response.result = WebResult::ConnectionError;
      s->response.error = "no web client to send on";
      // No client will complete this request, so the routine is queued here directly and the
      // waiter is cleared.
      s->waiter_sched = nullptr;
      if (sched) sched->QueueNextFrame(s->waiter);
    }
  }
}

WebResponse WebRequest::Awaiter::await_resume() const { return Need(s).response; }

}  // namespace engine
