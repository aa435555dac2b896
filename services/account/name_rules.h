#pragma once
// The form rules the client applies before it sends, enforced again here
// because the server cannot trust what arrives.
#include <string_view>

namespace ferrox::account {

/// Account name: 6 to 20 of ASCII letters, digits, '_' and '-'.
bool IsValidAccountName(std::string_view name);
/// Password field: the client's MD5 text, 32 upper-case hex digits.
bool IsValidPasswordDigest(std::string_view digest);
/// Nickname: valid UTF-8 of more than 3 and at most 21 bytes, at least two
/// characters, each a letter, non-spacing mark, decimal digit, connector
/// punctuation or a CJK ideograph U+4E00..U+9FA5. The client matches UTF-16
/// code units, where a character beyond U+FFFF is two surrogate halves and
/// neither is a word character: such a nickname is refused here too.
bool IsValidNick(std::string_view nick);
/// Valid UTF-8 (no overlongs, no surrogates).
bool IsValidUtf8(std::string_view text);
/// Length of valid UTF-8 `text` in characters (code points), as the game's
/// input fields count them.
std::size_t CodePoints(std::string_view text);

constexpr std::size_t kMaxNickBytes = 21;
/// A chat holds this many characters whatever the script: the message
/// window's limit (its input field's characterLimit), so every text the
/// window accepts is stored and nothing longer is.
constexpr std::size_t kMaxChatChars = 200;
constexpr std::size_t kMaxRoomNameBytes = 512;

}  // namespace ferrox::account
