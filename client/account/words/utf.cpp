/*
 * Converts text between UTF-8 and UTF-16 and checks UTF-8 for validity. Validation and decoding
 * both rest on DecodeOne, so they accept exactly the same input. Malformed UTF-8 stops the work at
 * the first bad sequence, while encoding to UTF-8 has no failure result and substitutes a
 * replacement character instead.
 */
#include "client/account/words/utf.h"

#include <cstdint>

#include "client/account/words/words_error.h"

namespace ferrox::account {
namespace {

// Decodes one code point at text[i]; returns its length, or 0 when malformed.
size_t DecodeOne(std::string_view text, size_t i, char32_t& cp) {
  const auto b0 = static_cast<uint8_t>(text[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t len;
  // The smallest code point that needs this length; anything below it is an overlong form. C0 80
  // decodes to 0, under 0x80, and is refused.
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Rejects a sequence cut off by the end of the text before its missing bytes are read.
  if (i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<uint8_t>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E4 BD A0 goes 4, 0x13D, 0x4F60.
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    // Skip ASCII eight bytes at a time; word-check texts are often mostly ASCII.
    while (i + 8 <= n) {
      uint64_t w;
      // Copying the bytes avoids an unaligned read through a cast pointer.
      __builtin_memcpy(&w, text.data() + i, 8);
      // A set top bit marks a non-ASCII byte somewhere in the eight; DecodeOne then advances by
      // one character before the fast path is tried again.
      if (w & 0x8080808080808080ull) break;
      i += 8;
    }
    // The skip can land exactly on the end, where DecodeOne would have no byte to read.
    if (i >= n) break;
    char32_t cp;
    const size_t len = DecodeOne(text, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::optional<std::u16string> TryUtf8ToUtf16(std::string_view text) {
  std::u16string out;
  // UTF-16 never needs more units than UTF-8 needs bytes, so this one reservation is enough.
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    const size_t len = DecodeOne(text, i, cp);
    if (len == 0) return std::nullopt;
    if (cp >= 0x10000) {
      // Splits the value into two ten-bit halves: U+1F600 leaves 0xF600, which gives D83D and
      // DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  auto out = TryUtf8ToUtf16(text);
  if (!out) throw WordsError("text is not valid UTF-8");
  return std::move(*out);
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  // One unit takes at most three bytes, and a surrogate pair takes four for its two units.
  out.reserve(text.size() * 3);
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      // The low surrogate was used up with the high one and must not be encoded again.
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace ferrox::account
