#pragma once
// The remote word check, run as routines of the timer and web-request
// service (TimeManager). client/core cannot depend on this folder, so the
// routines live here and are registered with TimeManager at start-up
// (Register(); the word filter does it when first used).
//
// Unsigned form: POST form {toCheck} to the check URL; the reply's first
// character is dropped, the rest is a busy report ("1003:...") or a JSON
// object of found words. Signed form: POST {toCheck, level, byPinyin,
// simpleMatch} to the match URL with ?&appid=..&ts=..&sign=.., reply read
// without dropping a character. Failures are logged and end the check
// without a callback. Main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/routine/routine.h"

namespace ferrox {
class TimeManager;
}

namespace ferrox::account {

/// Where the checks go and how the signed form signs. Deployment settings:
/// the application id and signing key have no built-in values.
struct SensitiveWordsSettings {
  /// Word-check service, path "/maskword/maskwords.php".
  std::string checkUrl = "http://127.0.0.1:8080/maskword/maskwords.php";
  /// Matching service of the signed form, path "/test/matchService.do".
  std::string matchUrl = "http://127.0.0.1:8080/test/matchService.do";
  std::string appid;
  std::string signKey;  // 32 ASCII letters and digits; never logged
};

class SensitiveWordsCheck {
 public:
  using ResultCallback = std::function<void(const std::string& result)>;
  using BusyCallback = std::function<void()>;

  /// The process-wide settings (main thread).
  static SensitiveWordsSettings& Settings();

  /// Makes PostParamData1 the routine behind TimeManager::CheckSensitiveWords.
  static void Register();

  /// The unsigned check: Callback("") when clean, Callback("Contains") when
  /// words were found, TimeoutCallback() on the busy code; nothing on failure.
  static engine::Routine PostParamData1(TimeManager& self, std::string tocheck, ResultCallback Callback,
                                        BusyCallback TimeoutCallback);
  /// The signed form; answers like PostParamData1 but reads the whole reply.
  static engine::Routine PostParamData(TimeManager& self, std::string tocheck, ResultCallback Callback,
                                       BusyCallback TimeoutCallback);

  /// What a reply (already without its first character) means.
  enum class Reply { kClean, kContains, kBusy, kInvalid };
  static Reply Interpret(std::string_view text);
  /// `text` without its first character (a whole UTF-8 sequence); "" stays "".
  static std::string DropFirstCharacter(std::string_view text);

  /// "appid=<appid>&ts=<ts>&<key>" as lower-case hex MD5.
  static std::string Sign(std::string_view appid, std::string_view ts, std::string_view key);
  /// The match URL with "?&appid=..&ts=..&sign=..".
  static std::string SignedUrl(const SensitiveWordsSettings& settings, int64_t unixSeconds);

 private:
  /// Steps 5 to 8 of both forms.
  static void Deliver(std::string_view text, const ResultCallback& Callback, const BusyCallback& TimeoutCallback);
};

}  // namespace ferrox::account
