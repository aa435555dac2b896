#pragma once
// The page that plays a replay: it loads /replay.json and draws the match
// from above on a canvas, with a timeline and the scoreboard. What it drew
// last is in `window.replayView` and, as JSON, in the element #drawn, so a
// test (or a person) can check it against the file.
#include <string_view>

namespace ferrox::replay {

std::string_view ReplayPageHtml();

}  // namespace ferrox::replay
