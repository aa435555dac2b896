#pragma once
#include <stdexcept>
#include <string>

namespace ferrox::account {

/// Raised by a store when the database itself fails (I/O error, disk full,
/// corruption). Nothing of the failed unit is stored. Request handling turns it
/// into a closed connection and a log line; it never leaves the server's
/// request path.
class StoreError : public std::runtime_error {
 public:
  explicit StoreError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace ferrox::account
