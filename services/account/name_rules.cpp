#include "services/account/name_rules.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <stdexcept>

namespace ferrox::account {

namespace {

// Compiled once; match data is per call so any thread may use it.
class NickPattern {
 public:
  NickPattern() {
    int err = 0;
    PCRE2_SIZE off = 0;
    // \w spelled out as the client's regex engine reads it (L, Mn, Nd, Pc);
    // \z so a trailing newline is not accepted.
    const char* pattern = R"(^[\p{L}\p{Mn}\p{Nd}\p{Pc}\x{4e00}-\x{9fa5}]{2,}\z)";
    m_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, PCRE2_UTF | PCRE2_UCP, &err,
                           &off, nullptr);
    if (!m_code) throw std::logic_error("nickname pattern does not compile");
    pcre2_jit_compile(m_code, PCRE2_JIT_COMPLETE);
  }
  ~NickPattern() { pcre2_code_free(m_code); }
  bool Matches(std::string_view s) const {
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> md(
        pcre2_match_data_create_from_pattern(m_code, nullptr), &pcre2_match_data_free);
    // Invalid UTF-8 makes pcre2_match fail with a negative code: refused.
    int rc = pcre2_match(m_code, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), 0, 0, md.get(), nullptr);
    return rc >= 0;
  }

 private:
  pcre2_code* m_code = nullptr;
};

}  // namespace

bool IsValidAccountName(std::string_view name) {
  if (name.size() < 6 || name.size() > 20) return false;
  for (unsigned char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool IsValidPasswordDigest(std::string_view digest) {
  if (digest.size() != 32) return false;
  for (unsigned char c : digest)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

bool IsValidNick(std::string_view nick) {
  static const NickPattern pattern;
  if (nick.size() <= 3 || nick.size() > kMaxNickBytes) return false;
  // A lead byte of four: a character beyond U+FFFF, two surrogate halves to the client.
  for (char ch : nick)
    if ((static_cast<unsigned char>(ch) & 0xF8) == 0xF0) return false;
  return pattern.Matches(nick);
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
    char32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else
      return false;
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000)) return false;
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

std::size_t CodePoints(std::string_view text) {
  std::size_t n = 0;
  for (char ch : text)
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;  // not a continuation byte
  return n;
}

}  // namespace ferrox::account
