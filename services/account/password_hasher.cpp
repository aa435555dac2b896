/*
 * Turns a client's password digest into a stored argon2id string and checks it later, and makes
 * session tokens with the hash kept for them. A digest first passes through Peppered, so Hash and
 * Verify agree only under the same pepper. FromPepperFile supplies that pepper and builds the
 * hasher, whose constructor prepares the dummy hash. The token functions use neither pepper nor
 * object state.
 */
#include "services/account/password_hasher.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace ferrox::account {

namespace {
constexpr std::size_t kPepperBytes = 32;
constexpr std::size_t kMinPepperBytes = 16;

void EnsureSodium() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
}
}  // namespace

std::optional<PasswordHasher> PasswordHasher::FromPepperFile(const std::string& path, std::string* error) {
  EnsureSodium();
  // O_EXCL makes the open fail with EEXIST when the file is there, and that case falls through to
  // reading it, so a pepper already in use is never overwritten.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    unsigned char pepper[kPepperBytes];
    randombytes_buf(pepper, sizeof pepper);
    // A short write or a failed fsync counts as failure and the file is unlinked, so that the next
    // start does not take up a partial pepper.
    bool ok = ::write(fd, pepper, sizeof pepper) == static_cast<ssize_t>(sizeof pepper) && ::fsync(fd) == 0;
    ::close(fd);
    sodium_memzero(pepper, sizeof pepper);
    if (!ok) {
      ::unlink(path.c_str());
      if (error) *error = "cannot write pepper file " + path + ": " + std::strerror(errno);
      return std::nullopt;
    }
  } else if (errno != EEXIST) {
    if (error) *error = "cannot create pepper file " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  // A pepper just created is read back as well, so both paths meet the same length check.
  std::ifstream in(path, std::ios::binary);
  std::string pepper((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    if (error) *error = "cannot read pepper file " + path;
    return std::nullopt;
  }
  if (pepper.size() < kMinPepperBytes) {
    if (error) *error = "pepper file " + path + " holds fewer than 16 bytes";
    return std::nullopt;
  }
  return PasswordHasher(std::move(pepper), HashCost{});
}

PasswordHasher::PasswordHasher(std::string pepper, HashCost cost) : m_pepper(std::move(pepper)), m_cost(cost) {
  EnsureSodium();
  unsigned char secret[32];
  randombytes_buf(secret, sizeof secret);
  // Hashed with the same pepper and cost as real passwords, which is what makes checking against
  // it take as long.
  m_dummy = Hash(std::string(reinterpret_cast<char*>(secret), sizeof secret));
}

std::string PasswordHasher::Peppered(const std::string& digest) const {
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_state st;
  crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(m_pepper.data()), m_pepper.size());
  crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(digest.data()), digest.size());
  crypto_auth_hmacsha256_final(&st, mac);
  return std::string(reinterpret_cast<char*>(mac), sizeof mac);
}

std::string PasswordHasher::Hash(const std::string& digest) const {
  const std::string key = Peppered(digest);
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, key.data(), key.size(), m_cost.ops, m_cost.mem_bytes, crypto_pwhash_ALG_ARGON2ID13) !=
      0)
    return {};
  return out;
}

bool PasswordHasher::Verify(const std::string& digest, const std::string& encoded) const {
  // Hash returns an empty string on failure, and its output with the terminator fits the buffer,
  // so neither length can match.
  if (encoded.empty() || encoded.size() >= crypto_pwhash_STRBYTES) return false;
  const std::string key = Peppered(digest);
  // Salt and cost are read from the encoded string, so hashes made under another HashCost still
  // verify.
  return crypto_pwhash_str_verify(encoded.c_str(), key.data(), key.size()) == 0;
}

std::string NewSessionToken() {
  EnsureSodium();
  unsigned char raw[32];
  randombytes_buf(raw, sizeof raw);
  // 32 bytes give 64 hex digits, plus one for the terminator.
  char hex[2 * sizeof raw + 1];
  sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
  return hex;
}

// Unsalted, so the same token gives the same hash and can be looked up by equality.
std::string TokenHash(const std::string& token) {
  unsigned char h[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(h, reinterpret_cast<const unsigned char*>(token.data()), token.size());
  return std::string(reinterpret_cast<char*>(h), sizeof h);
}

}  // namespace ferrox::account
