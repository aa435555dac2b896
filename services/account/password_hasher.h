#pragma once
// Password storage: argon2id (libsodium) over HMAC-SHA256(digest, pepper). The
// pepper lives in its own file, never in the database, so a stolen database
// alone cannot be attacked offline.
#include <cstdint>
#include <optional>
#include <string>

namespace ferrox::account {

struct HashCost {
  std::uint64_t ops = 2;                      // passes
  std::size_t mem_bytes = 19u * 1024 * 1024;  // 19 MiB
};

class PasswordHasher {
 public:
  /// Reads the pepper from `path`, creating it (32 random bytes, mode 0600)
  /// when missing. Returns nullopt and fills `error` when it cannot.
  static std::optional<PasswordHasher> FromPepperFile(const std::string& path, std::string* error);
  PasswordHasher(std::string pepper, HashCost cost);

  /// Encoded argon2id string with its own random salt; empty on failure (out of memory).
  std::string Hash(const std::string& digest) const;
  /// Constant-time check of `digest` against an encoded hash.
  bool Verify(const std::string& digest, const std::string& encoded) const;
  /// A valid hash of nothing anyone knows, verified against for unknown names
  /// so that they cost as much as known ones.
  const std::string& DummyHash() const { return m_dummy; }
  const HashCost& Cost() const { return m_cost; }

 private:
  std::string Peppered(const std::string& digest) const;
  std::string m_pepper;
  HashCost m_cost;
  std::string m_dummy;
};

/// Random session token as 64 lower-case hex characters.
std::string NewSessionToken();
/// SHA-256 of a token (raw 32 bytes); only this is stored.
std::string TokenHash(const std::string& token);

}  // namespace ferrox::account
