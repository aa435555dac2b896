#pragma once
// MD5 digests of text as 32 upper-case hexadecimal digits.

#include <string>
#include <string_view>

namespace ferrox {

struct MD5 {
  /// Digest of the UTF-8 bytes of `str`, e.g. "" -> "D41D8CD98F00B204E9800998ECF8427E".
  static std::string GetMD5Hash(std::string_view str);
  /// Exact comparison with GetMD5Hash(str): a lower-case `hash` never matches.
  static bool VerifyMD5Hash(std::string_view str, std::string_view hash);
};

}  // namespace ferrox
