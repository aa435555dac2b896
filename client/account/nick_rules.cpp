#include "client/account/nick_rules.h"

#include "client/account/pcre2_pattern.h"

namespace ferrox::account {
namespace {

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

const Pcre2Pattern& NickPattern() {
  // \w is spelled out: PCRE2's UCP \w is letters, all numbers and '_', while
  // the rule's word class is letters, non-spacing marks, decimal digits and
  // connector punctuation.
  static const Pcre2Pattern p(R"(^[\p{L}\p{Mn}\p{Nd}\p{Pc}\x{4e00}-\x{9fa5}]{2,}$)", Pcre2Pattern::Mode::Unicode);
  return p;
}

}  // namespace

std::size_t Utf8Length(std::u16string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0x80) {
      n += 1;
    } else if (c < 0x800) {
      n += 2;
    } else if (IsHigh(c) && i + 1 < text.size() && IsLow(text[i + 1])) {
      n += 4;
      ++i;
    } else {
      n += 3;
    }
  }
  return n;
}

bool NickFormMatches(std::string_view nick) {
  if (nick.size() <= 3) return false;
  // The rule reads UTF-16 code units: a character beyond U+FFFF (four UTF-8
  // bytes) is two surrogate halves there, and neither is a word character.
  for (char ch : nick)
    if ((static_cast<unsigned char>(ch) & 0xF8) == 0xF0) return false;
  return NickPattern().Search(nick);
}

bool PopLastCodeUnit(std::u16string& text) {
  if (text.empty()) return false;
  const char16_t last = text.back();
  text.pop_back();
  if (IsLow(last) && !text.empty() && IsHigh(text.back())) text.pop_back();
  return true;
}

}  // namespace ferrox::account
