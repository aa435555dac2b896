#pragma once
// UTF-8 <-> UTF-16 at the edge of the word matchers, which work on UTF-16
// code units. Invalid input is reported, never repaired silently.

#include <optional>
#include <string>
#include <string_view>

namespace ferrox::account {

/// True when `text` is well-formed UTF-8 (no overlongs, no surrogates, <= U+10FFFF).
bool IsValidUtf8(std::string_view text);

/// The UTF-16 form of `text`, or none when it is not valid UTF-8.
std::optional<std::u16string> TryUtf8ToUtf16(std::string_view text);

/// As TryUtf8ToUtf16; throws WordsError on invalid input.
std::u16string Utf8ToUtf16(std::string_view text);

/// The UTF-8 form of `text`; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace ferrox::account
