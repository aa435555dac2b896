/*
 * Advances the timer list once a frame and runs web requests as coroutines on this behaviour. The
 * Add functions start a routine and return at once; the routine waits for the transfer, logs it
 * and ends in either the success or the error callback, if that was given. JSON posts go through
 * the general request routine. The word check is supplied from outside through one process-wide
 * slot, which must be filled before a check is asked for.
 */
#include "client/core/time_manager.h"

#include "client/core/debug_tool.h"
#include "engine/runtime/engine.h"
#include "engine/web/web_request.h"

namespace ferrox {
namespace {

TimeManager::SensitiveWordsRoutine& sensitiveWordsRoutine() {
  // Created on first use, so registration does not depend on static initialisation order, and not
  // deleted, so it stays usable until exit.
  static TimeManager::SensitiveWordsRoutine* r = new TimeManager::SensitiveWordsRoutine();
  return *r;
}

}  // namespace

void TimeManager::Update() { timeList.Pass(engine().time().deltaTime); }

void TimeManager::AddGetHttpData(std::string url, LoadComplete loadcomplateFunc, ErrorFunc errorFunc) {
  StartCoroutine(RequestGetData(std::move(url), std::move(loadcomplateFunc), std::move(errorFunc)));
}

// Parameters are taken by value because the coroutine outlives the call that started it;
// references to the caller's strings could dangle after the first suspension.
engine::Routine TimeManager::RequestGetData(std::string url, LoadComplete loadcomplateFunc, ErrorFunc errorFunc) {
  engine::WebRequest request = engine::WebRequest::Get(url);
  request.SetTimeout(kGetTimeoutSeconds);
  const engine::WebResponse& response = co_await request;
  DebugTool::Log("request get:" + url);
  if (!response.succeeded()) {
    DebugTool::Log("get url erro." + response.error);
    if (errorFunc) errorFunc();
    co_return;
  }
  const std::string text = response.text();
  DebugTool::Log("get url success:" + text);
  if (loadcomplateFunc) loadcomplateFunc(text);
}

void TimeManager::AddRequestJsonData(std::string url, std::string paramStr, LoadComplete callback, ErrorFunc error) {
  StartCoroutine(RequestPostWeb(std::move(url), std::move(paramStr), std::move(callback), std::move(error)));
}

engine::Routine TimeManager::RequestPostWeb(std::string requestURL, std::string jsonBody, LoadComplete callback,
                                            ErrorFunc error) {
  DebugTool::Log("request post:" + jsonBody);
  Complete complete;
  // Adapts the text-only callback to the (text, bytes) form. Without a callback, `complete` stays
  // empty and the request routine skips it.
  if (callback) complete = [callback](const std::string& text, const engine::Bytes&) { callback(text); };
  co_await IAddCustomRequestJsonData(std::move(requestURL), kPostTimeoutSeconds, "POST",
                                     "application/json;charset=utf-8", engine::Bytes(jsonBody.begin(), jsonBody.end()),
                                     std::move(complete), std::move(error), nullptr);
}

engine::Routine TimeManager::IAddCustomRequestJsonData(std::string uri, float timeout, std::string method,
                                                       std::string contenttype, engine::Bytes bytes, Complete complete,
                                                       ErrorFunc error, ConditionError conditionError) {
  engine::WebRequest request(uri, method);
  // An empty body is not attached, so methods that carry none can use this routine too.
  if (!bytes.empty()) request.SetBody(std::move(bytes));
  request.SetHeader("Content-Type", contenttype);
  request.SetTimeout(timeout);
  const engine::WebResponse& response = co_await request;
  DebugTool::Log("request:" + uri);
  // The body is read before the success test because the error log includes it as well.
  const std::string text = response.text();
  if (!response.succeeded()) {
    DebugTool::Log("post requet error," + response.error + " info:" + text);
    if (error) error();
    co_return;
  }
  // Consulted only after a successful transfer; returning true sends the caller down the error
  // path, and `complete` is not called.
  if (conditionError && conditionError(response.headers)) {
    if (error) error();
    co_return;
  }
  DebugTool::Log("result:" + text + " data_len:" + std::to_string(response.body.size()));
  if (complete) complete(text, response.body);
}

std::string TimeManager::toGoodJsonStr(std::string_view str) {
  // Byte-wise over UTF-8: every escaped character is ASCII, and the bytes of
  // other characters never equal an ASCII byte, so they pass unchanged.
  std::string out;
  // Leaves room for one escape in eight bytes; text with more escapes only makes the string grow
  // again.
  out.reserve(str.size() + str.size() / 8);
  for (const char c : str) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\'':
        out += "\\'";
        break;
      case '/':
        out += "\\/";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void TimeManager::SetSensitiveWordsRoutine(SensitiveWordsRoutine routine) {
  sensitiveWordsRoutine() = std::move(routine);
}

void TimeManager::CheckSensitiveWords(std::string toCheck, std::function<void(const std::string&)> Callback,
                                      std::function<void()> TimeoutCallback) {
  const SensitiveWordsRoutine& routine = sensitiveWordsRoutine();
  // With no routine registered, the failure is only logged: neither Callback nor TimeoutCallback
  // runs.
  if (!routine) {
    DebugTool::Error("TimeManager.CheckSensitiveWords: no word-check routine is registered");
    return;
  }
  // The routine receives this service so that it can build on its request functions, and it runs
  // as one of this behaviour's coroutines.
  StartCoroutine(routine(*this, std::move(toCheck), std::move(Callback), std::move(TimeoutCallback)));
}

}  // namespace ferrox
