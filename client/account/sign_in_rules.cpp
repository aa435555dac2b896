/*
 * Checks account names and passwords against fixed patterns and compares the server's version
 * reply with the expected one.
 */
#include "client/account/sign_in_rules.h"

#include "client/account/pcre2_pattern.h"

namespace ferrox::account {
namespace {

// The function-local static is compiled on the first call and then reused, and C++ makes its
// initialisation thread-safe. The 6 to 20 bytes equal characters because only ASCII can match.
const Pcre2Pattern& NamePattern() {
  static const Pcre2Pattern p("^[a-zA-Z0-9_-]{6,20}$", Pcre2Pattern::Mode::Bytes);
  return p;
}

const Pcre2Pattern& PasswordPattern() {
  // Byte mode is exact here: every allowed character is ASCII and no byte of
  // a multi-byte UTF-8 sequence is.
  static const Pcre2Pattern p("([a-zA-Z0-9_]|[-=;,./!@^`#$%*()_+}{:?~]){5,17}$", Pcre2Pattern::Mode::Bytes);
  return p;
}

}  // namespace

bool AccountNameMatches(std::string_view name) { return NamePattern().Search(name); }

bool PasswordMatches(std::string_view password) { return PasswordPattern().Search(password); }

bool AccountInputValid(std::string_view name, std::string_view password) {
  // Evaluated into locals because && on the calls themselves would skip the password pattern when
  // the name fails.
  const bool nameOk = AccountNameMatches(name);
  const bool passwordOk = PasswordMatches(password);
  return nameOk && passwordOk;
}

bool VersionAccepted(std::uint32_t serverMain, std::uint32_t serverSub, bool checkSub, std::int64_t mainVersion,
                     std::int64_t subVersion) {
  if (static_cast<std::int64_t>(serverMain) != mainVersion) return false;
  // Server 2.5 against an expected 2.3 passes while checkSub is false and fails when it is true.
  if (!checkSub) return true;
  return static_cast<std::int64_t>(serverSub) == subVersion;
}

}  // namespace ferrox::account
