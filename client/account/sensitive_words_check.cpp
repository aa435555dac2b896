/*
 * Asks a remote service whether a text contains sensitive words and turns its reply into
 * callbacks. Two coroutines build the request, one unsigned and one signed, wait for the response
 * and pass its text to Deliver, which classifies it with Interpret. Register hands the unsigned
 * one to TimeManager. Both take their URL from the shared Settings before they wait, so a later
 * change does not affect a request already sent.
 */
#include "client/account/sensitive_words_check.h"

#include <cctype>
#include <nlohmann/json.hpp>

#include "client/core/date_time_util.h"
#include "client/core/debug_tool.h"
#include "client/core/md5.h"
#include "client/core/time_manager.h"
#include "engine/web/web_request.h"

namespace ferrox::account {
namespace {

// Keeps letters, digits and - _ . ~ and escapes every other byte: '+' is 0x2B, so c >> 4 gives 2
// and c & 15 gives 11, written "%2B". The bytes are read as unsigned char because isalnum is
// undefined for negative values other than EOF.
std::string UrlEncode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

}  // namespace

SensitiveWordsSettings& SensitiveWordsCheck::Settings() {
  static SensitiveWordsSettings* settings = new SensitiveWordsSettings();
  return *settings;
}

void SensitiveWordsCheck::Register() { TimeManager::SetSensitiveWordsRoutine(&SensitiveWordsCheck::PostParamData1); }

std::string SensitiveWordsCheck::DropFirstCharacter(std::string_view text) {
  if (text.empty()) return {};
  size_t len = 1;
  const auto lead = static_cast<unsigned char>(text[0]);
  // A first byte of 0xC0 or more starts a multi-byte sequence. For the bytes EF BB BF 7B, len
  // stops at 3 because 7B is no continuation byte, which leaves "{".
  if (lead >= 0xC0) {
    while (len < text.size() && len < 4 && (static_cast<unsigned char>(text[len]) & 0xC0) == 0x80) ++len;
  }
  return std::string(text.substr(len));
}

SensitiveWordsCheck::Reply SensitiveWordsCheck::Interpret(std::string_view text) {
  // Tested before parsing, since a bare "1003" is itself valid JSON and would end as kInvalid.
  // With no colon, find returns npos and substr takes the whole text.
  if (text.substr(0, text.find(':')) == "1003") return Reply::kBusy;
  const auto json = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return Reply::kInvalid;
  return json.empty() ? Reply::kClean : Reply::kContains;
}

void SensitiveWordsCheck::Deliver(std::string_view text, const ResultCallback& Callback,
                                  const BusyCallback& TimeoutCallback) {
  if (!Callback) return;
  switch (Interpret(text)) {
    case Reply::kBusy:
      if (TimeoutCallback) TimeoutCallback();
      return;
    case Reply::kClean:
      Callback("");
      return;
    case Reply::kContains:
      Callback("Contains");
      return;
    case Reply::kInvalid:
      DebugTool::Log("sensitive words: the reply is neither a busy report nor a JSON object");
      return;
  }
}

// The text and callbacks are taken by value because the coroutine outlives the call that started
// it; its frame keeps them across co_await.
engine::Routine SensitiveWordsCheck::PostParamData1(TimeManager&, std::string tocheck, ResultCallback Callback,
                                                    BusyCallback TimeoutCallback) {
  // No time-out of our own: callers draw their own time limits.
  engine::WebRequest request = engine::WebRequest::PostForm(Settings().checkUrl, {{"toCheck", tocheck}});
  const engine::WebResponse response = co_await request;
  if (!response.succeeded()) {
    DebugTool::Log(response.error);
    co_return;
  }
  Deliver(DropFirstCharacter(response.text()), Callback, TimeoutCallback);
}

std::string SensitiveWordsCheck::Sign(std::string_view appid, std::string_view ts, std::string_view key) {
  std::string text = "appid=";
  text.append(appid).append("&ts=").append(ts).append("&").append(key);
  std::string digest = MD5::GetMD5Hash(text);
  for (char& c : digest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return digest;
}

// The signature covers the raw application id and the same ts string that goes into the URL, so
// the two must not be computed separately. Only the URL's copy of the id is escaped.
std::string SensitiveWordsCheck::SignedUrl(const SensitiveWordsSettings& settings, int64_t unixSeconds) {
  const std::string ts = std::to_string(unixSeconds);
  return settings.matchUrl + "?&appid=" + UrlEncode(settings.appid) + "&ts=" + ts +
         "&sign=" + Sign(settings.appid, ts, settings.signKey);
}

engine::Routine SensitiveWordsCheck::PostParamData(TimeManager&, std::string tocheck, ResultCallback Callback,
                                                   BusyCallback TimeoutCallback) {
  const SensitiveWordsSettings& settings = Settings();
  // Both values start out empty in the settings; until they are set, this form ends here without a
  // callback.
  if (settings.appid.empty() || settings.signKey.empty()) {
    DebugTool::Error("sensitive words: the signed check needs an application id and a signing key in the settings");
    co_return;
  }
  engine::WebRequest request = engine::WebRequest::PostForm(
      SignedUrl(settings, DateTimeUtil::NowUnixSeconds()),
      {{"toCheck", tocheck}, {"level", "1"}, {"byPinyin", "true"}, {"simpleMatch", "true"}});
  const engine::WebResponse response = co_await request;
  if (!response.succeeded()) {
    DebugTool::Log(response.error);
    co_return;
  }
  Deliver(response.text(), Callback, TimeoutCallback);
}

}  // namespace ferrox::account
