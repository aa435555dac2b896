/*
 * Runs the text through OpenSSL's EVP digest calls and spells the result byte by byte in
 * upper-case hex; checking a hash repeats the calculation and compares strings.
 */
#include "client/core/md5.h"

#include <openssl/evp.h>

#include <memory>

namespace ferrox {

std::string MD5::GetMD5Hash(std::string_view str) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), str.data(), str.size()) != 1 || EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1) {
    return {};
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out(2 * len, '0');
  for (unsigned int i = 0; i < len; ++i) {
    // The high four bits come first, so byte 0xD4 is written as 'D' and then '4'.
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 0x0F];
  }
  return out;
}

bool MD5::VerifyMD5Hash(std::string_view str, std::string_view hash) { return GetMD5Hash(str) == hash; }

}  // namespace ferrox
