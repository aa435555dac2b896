#pragma once
// Where the game's own actions appear in the machine editor and `ferrox actions`.

#include <string_view>

namespace ferrox::account {

inline constexpr std::string_view kActionCategory = "Ferrox->>>> Actions";

}  // namespace ferrox::account
