#pragma once
// WebRequest: one HTTP transfer (GET, POST with form fields or a raw body, any
// method), run by the engine's WebClient without blocking the frame. Copies
// share the same transfer. Use it with a callback:
//   WebRequest::Get(url).SetTimeout(10).Send(engine.web(), [](const WebResponse& r) {...});
// or from a routine:
//   WebResponse r = co_await WebRequest::Get(url);
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/value.h"
#include "engine/routine/routine_scheduler.h"

namespace engine {

class WebClient;

enum class WebResult { InProgress, Success, ConnectionError, ProtocolError, Aborted };

struct WebResponse {
  WebResult result = WebResult::InProgress;
  long statusCode = 0;  // 0 when no response arrived
  /// Empty on success; the network error text, or the status line ("HTTP/1.1 404 Not Found").
  std::string error;
  bool timedOut = false;
  Bytes body;
  /// Response headers of the final response, names as sent by the peer.
  std::map<std::string, std::string> headers;

  bool isDone() const { return result != WebResult::InProgress; }
  bool succeeded() const { return result == WebResult::Success; }
  std::string text() const { return std::string(body.begin(), body.end()); }
  /// Header by name, compared without regard to case; empty when absent.
  std::string header(std::string_view name) const;
};

using WebCallback = std::function<void(const WebResponse&)>;

class WebRequest {
 public:
  struct State;

  WebRequest() = default;
  explicit WebRequest(std::string url, std::string method = "GET");

  static WebRequest Get(std::string url);
  /// application/x-www-form-urlencoded body from the fields, in order.
  static WebRequest PostForm(std::string url, const std::vector<std::pair<std::string, std::string>>& fields);
  static WebRequest Post(std::string url, Bytes body, std::string contentType);
  static WebRequest Post(std::string url, std::string_view body, std::string contentType);

  WebRequest& SetMethod(std::string method);
  WebRequest& SetHeader(std::string name, std::string value);
  WebRequest& SetBody(Bytes body);
  /// Seconds for the whole transfer; 0 means none. A time-out is a connection error.
  WebRequest& SetTimeout(float seconds);

  const std::string& url() const;
  const std::string& method() const;
  bool valid() const { return static_cast<bool>(s_); }
  bool sent() const;
  bool isDone() const;
  const WebResponse& response() const;

  /// Starts the transfer; `onDone` runs on the main thread in the web poll of the
  /// frame the transfer finishes in. Sending twice is refused with an error log.
  WebRequest& Send(WebClient& client, WebCallback onDone = {});
  /// Sends on the current Engine's web client.
  WebRequest& Send(WebCallback onDone = {});
  /// Ends the transfer with WebResult::Aborted; callbacks run in the next poll.
  void Abort();

  struct Awaiter {
    std::shared_ptr<State> s;
    bool await_ready() const noexcept;
    void await_suspend(Routine::Handle h);
    WebResponse await_resume() const;
  };
  /// Sends (if not sent yet) on the routine's engine and resumes the frame after it finishes.
  Awaiter operator co_await() const { return Awaiter{s_}; }

  const std::shared_ptr<State>& state() const { return s_; }

 private:
  std::shared_ptr<State> s_;
};

struct WebRequest::State {
  std::string url;
  std::string method = "GET";
  std::vector<std::pair<std::string, std::string>> headers;
  Bytes body;
  bool has_body = false;
  float timeout = 0;

  bool sent = false;
  WebResponse response;
  WebCallback on_done;
  RoutineScheduler* waiter_sched = nullptr;
  RoutineScheduler::Waiter waiter{};
  WebClient* client = nullptr;
  void* transfer = nullptr;  // the client's transfer while in flight
};

}  // namespace engine
