#pragma once
// The writable per-user data path, fixed when first used.

#include <string>

namespace ferrox {

struct PathUtil {
  /// The engine's persistent data path, read once on first use.
  static const std::string& filepath();
};

}  // namespace ferrox
