#pragma once
// The form checks the sign-in screens apply before anything is sent, and the
// client-version comparison. Pure functions: no engine, no network.

#include <cstdint>
#include <string_view>

namespace ferrox::account {

/// Account name rule "^[a-zA-Z0-9_-]{6,20}$", search semantics.
bool AccountNameMatches(std::string_view name);

/// Password rule "([a-zA-Z0-9_]|[-=;,./!@^`#$%*()_+}{:?~]){5,17}$", search
/// semantics. Anchored at the end only: the last five characters decide and
/// anything before them passes. Deliberately weak; the account server stores
/// a hash of the digest and keeps its own rules.
bool PasswordMatches(std::string_view password);

/// Both rules, both always evaluated (the name first); true when both pass.
bool AccountInputValid(std::string_view name, std::string_view password);

/// The version reply against the expected pair: the main versions must be
/// equal (as 64-bit signed values), and the sub versions too when the server
/// asks for it.
bool VersionAccepted(std::uint32_t serverMain, std::uint32_t serverSub, bool checkSub, std::int64_t mainVersion,
                     std::int64_t subVersion);

}  // namespace ferrox::account
