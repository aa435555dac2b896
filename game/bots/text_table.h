#pragma once
// Plain-text tables for terminals: columns aligned by display width, so that
// CJK nicknames (two columns per character) line up with ASCII ones.

#include <cstddef>
#include <string>
#include <vector>

namespace ferrox::bots {

/// Terminal columns `utf8` takes: two for East Asian wide characters, one otherwise.
std::size_t DisplayWidth(const std::string& utf8);

/// `text` followed by spaces up to `width` display columns.
std::string PadToWidth(const std::string& text, std::size_t width);

/// Rows as columns two spaces apart; the first row is the header, underlined
/// when `rule` is set. The last column is not padded.
std::string AlignedTable(const std::vector<std::vector<std::string>>& rows, bool rule);

}  // namespace ferrox::bots
