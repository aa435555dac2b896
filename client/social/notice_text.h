#pragma once
// The texts the notice list and the mail window show for a notice, by its
// kind and by which side of it the player is on.

#include <cstdint>
#include <optional>
#include <string>

#include "client/social/friend_list_proxy.h"

namespace ferrox::social {

/// Replaces every "{0}" of `pattern` with `arg`.
std::string FormatOne(std::string_view pattern, std::string_view arg);

/// How a notice appears as a row of the notice list.
struct NoticeRow {
  bool listed = true;                   ///< false: the row is skipped
  std::optional<std::string> sentence;  ///< none: the template's text is left
  bool showUnread = false;              ///< the "IsRead" marker
};
NoticeRow ListRow(const Notice& notice, std::uint32_t me);

/// The mail window's title for a notice; none leaves the title unchanged.
std::optional<std::string> MailTitle(const Notice& notice, std::uint32_t me);
/// The mail window's content; none leaves it unchanged.
std::optional<std::string> MailContent(const Notice& notice);

/// The scene-switch name of an invitation's game mode; empty for another value.
std::string GameModeName(std::uint32_t gameType);

}  // namespace ferrox::social
