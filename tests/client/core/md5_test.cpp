/*
 * Checks that MD5 digests come out as 32 upper-case hex digits, computed over the raw bytes of the
 * text, and that verification compares the digest strings exactly.
 */
#include "client/core/md5.h"

#include <gtest/gtest.h>

namespace ferrox {
namespace {

TEST(MD5, KnownVectorsInUpperCaseHex) {
  const struct {
    const char* text;
    const char* digest;
  } cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
      // UTF-8 bytes of non-ASCII text.
      {"\xE5\xAF\x86\xE7\xA0\x81", "A8105204604A0B11E916F3879AAE3B0B"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MD5::GetMD5Hash(c.text), c.digest) << c.text;
    EXPECT_TRUE(MD5::VerifyMD5Hash(c.text, c.digest));
  }
}

TEST(MD5, VerifyIsAnExactComparison) {
  // Three ways to fail: the right digest in lower case, the right digest one digit short, and a
  // full digest belonging to another text.
  EXPECT_FALSE(MD5::VerifyMD5Hash("abc", "900150983cd24fb0d6963f7d28e17f72"));
  EXPECT_FALSE(MD5::VerifyMD5Hash("abc", "900150983CD24FB0D6963F7D28E17F7"));
  EXPECT_FALSE(MD5::VerifyMD5Hash("abd", "900150983CD24FB0D6963F7D28E17F72"));
}

}  // namespace
}  // namespace ferrox
