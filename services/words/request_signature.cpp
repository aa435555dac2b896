/*
 * Builds and checks the MD5 signature that a request carries in its query. VerifySignature rejects
 * missing fields, a foreign appid and an old or unreadable time stamp before it calls ComputeSign
 * and compares the result with the received value. The functions keep no state of their own, so
 * the caller supplies the settings and the current time.
 */
#include "services/words/request_signature.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cctype>
#include <charconv>

namespace ferrox::words {

const char* ToString(SignVerdict v) {
  switch (v) {
    case SignVerdict::kOk:
      return "ok";
    case SignVerdict::kMissing:
      return "missing appid/ts/sign";
    case SignVerdict::kWrongAppId:
      return "unknown appid";
    case SignVerdict::kStale:
      return "time stamp outside window";
    case SignVerdict::kBadSignature:
      return "bad signature";
  }
  return "?";
}

// Each digest byte becomes two characters, high half first: 0xAF gives "af", so 16 bytes give 32
// characters.
std::string ComputeSign(std::string_view appid, std::string_view ts, std::string_view key) {
  std::string text = "appid=";
  text.append(appid).append("&ts=").append(ts).append("&").append(key);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr);
  // The text ends with the key, so this buffer is overwritten before it is released.
  OPENSSL_cleanse(text.data(), text.size());
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 15]);
  }
  return out;
}

SignVerdict VerifySignature(const FormFields& query, const SignSettings& settings, int64_t nowSeconds,
                            int64_t windowSeconds) {
  const std::string* appid = FindField(query, "appid");
  const std::string* ts = FindField(query, "ts");
  const std::string* sign = FindField(query, "sign");
  if (!appid || !ts || !sign || ts->empty()) return SignVerdict::kMissing;
  if (*appid != settings.appid) return SignVerdict::kWrongAppId;
  int64_t stamp = 0;
  const auto [end, ec] = std::from_chars(ts->data(), ts->data() + ts->size(), stamp);
  // The whole field must be a number: "12x" stops at the x and an overflowing value sets ec, and
  // both count as stale.
  if (ec != std::errc{} || end != ts->data() + ts->size()) return SignVerdict::kStale;
  if (stamp < nowSeconds - windowSeconds || stamp > nowSeconds + windowSeconds) return SignVerdict::kStale;
  const std::string expected = ComputeSign(*appid, *ts, settings.key);
  // Sizes are compared first because CRYPTO_memcmp reads expected.size() bytes from both sides.
  if (sign->size() != expected.size() || CRYPTO_memcmp(sign->data(), expected.data(), expected.size()) != 0)
    return SignVerdict::kBadSignature;
  return SignVerdict::kOk;
}

bool IsWellFormedSignKey(std::string_view key) {
  if (key.size() != 32) return false;
  for (unsigned char c : key)
    if (!std::isalnum(c)) return false;
  return true;
}

}  // namespace ferrox::words
