#pragma once
// Nickname form rule and the byte budget of nickname input fields. Byte
// length always means the length of the UTF-8 form.

#include <cstddef>
#include <string>
#include <string_view>

namespace ferrox::account {

/// UTF-8 length of UTF-16 text; an unpaired surrogate counts 3 (it encodes as U+FFFD).
std::size_t Utf8Length(std::u16string_view text);

/// Nickname form: more than 3 bytes, and "^[\w\u4e00-\u9fa5]{2,}$" where a word
/// character is a Unicode letter, non-spacing mark, decimal digit or connector
/// punctuation, matched on UTF-16 code units: a character beyond U+FFFF is
/// two surrogate halves, neither a word character, so it fails the rule.
/// Text that is not valid UTF-8 fails.
bool NickFormMatches(std::string_view nick);

/// Removes the last UTF-16 code unit; when that unit is the low half of a
/// surrogate pair the high half goes too, so no character is cut in half.
/// Returns false when `text` was already empty.
bool PopLastCodeUnit(std::u16string& text);

}  // namespace ferrox::account
