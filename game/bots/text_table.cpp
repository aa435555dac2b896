/*
 * Lays out text by the terminal columns it takes rather than by its bytes. DisplayWidth decodes
 * UTF-8 and adds up the widths, PadToWidth fills up with spaces by that measure, and AlignedTable
 * sizes its columns with both.
 */
#include "game/bots/text_table.h"

#include <algorithm>
#include <cstdint>

namespace ferrox::bots {

std::size_t DisplayWidth(const std::string& s) {
  std::size_t w = 0;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = c;
    int len = 1;
    // The lead byte gives the length and the top bits. E4 BD A0 goes from 4 to 0x13D to 0x4F60, a
    // wide character that adds 2.
    if (c >= 0xF0)
      len = 4, cp = c & 0x07;
    else if (c >= 0xE0)
      len = 3, cp = c & 0x0F;
    else if (c >= 0xC0)
      len = 2, cp = c & 0x1F;
    for (int k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += static_cast<std::size_t>(len);
    const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                      (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                      (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                      (cp >= 0xFFE0 && cp <= 0xFFE6) || cp >= 0x20000;
    w += wide ? 2 : 1;
  }
  return w;
}

std::string PadToWidth(const std::string& s, std::size_t width) {
  const std::size_t w = DisplayWidth(s);
  return s + std::string(width > w ? width - w : 0, ' ');
}

std::string AlignedTable(const std::vector<std::vector<std::string>>& rows, bool rule) {
  if (rows.empty()) return {};
  // The first row fixes the number of columns; extra cells in later rows are printed unpadded.
  std::vector<std::size_t> widths(rows[0].size(), 0);
  for (const auto& row : rows)
    for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c)
      widths[c] = std::max(widths[c], DisplayWidth(row[c]));
  std::string out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::string line;
    for (std::size_t c = 0; c < rows[i].size(); ++c)
      line += (c ? "  " : "") +
              (c + 1 < rows[i].size() && c < widths.size() ? PadToWidth(rows[i][c], widths[c]) : rows[i][c]);
    out += line + "\n";
    if (i == 0 && rule) {
      std::size_t total = 0;
      for (auto w : widths) total += w + 2;
      // The last column has no gap after it: widths 3 and 5 add up to 12, less 2 is 10.
      out += std::string(total - 2, '-') + "\n";
    }
  }
  return out;
}

}  // namespace ferrox::bots
