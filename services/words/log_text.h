#pragma once
// Peer-provided text in a log line: control characters (a newline would
// start a forged line, an escape sequence would drive the reader's
// terminal) and the backslash are written as \xNN / \\, the rest as is.

#include <string>
#include <string_view>

namespace ferrox::words {

std::string EscapeForLog(std::string_view text);

}  // namespace ferrox::words
