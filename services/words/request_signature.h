#pragma once
// The signed request form: sign = lower-case hex MD5 of
// "appid=<id>&ts=<ts>&<key>", the time stamp within a window of now.

#include <cstdint>
#include <string>
#include <string_view>

#include "services/words/form.h"

namespace ferrox::words {

struct SignSettings {
  std::string appid;
  std::string key;  // 32 ASCII letters and digits
};

enum class SignVerdict { kOk, kMissing, kWrongAppId, kStale, kBadSignature };
const char* ToString(SignVerdict v);

/// Lower-case hex MD5 of the signed text.
std::string ComputeSign(std::string_view appid, std::string_view ts, std::string_view key);

/// Checks the query fields appid, ts and sign against `settings` at `nowSeconds`.
SignVerdict VerifySignature(const FormFields& query, const SignSettings& settings, int64_t nowSeconds,
                            int64_t windowSeconds = 300);

/// True when `key` has the issued form (32 ASCII letters and digits).
bool IsWellFormedSignKey(std::string_view key);

}  // namespace ferrox::words
