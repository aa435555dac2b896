/*
 * Exercises password hashing and session tokens through their public calls, with pepper files in a
 * temporary folder. A hasher built from a pepper path produces a salted hash text, and a second
 * one built from the same path has to verify it. Short peppers and malformed hashes have to be
 * refused, and tokens are compared only through their hashes.
 */
#include "services/account/password_hasher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "services/account/temp_dir.h"

namespace ferrox::account {
namespace {

TEST(PasswordHasher, PepperFileIsCreatedPrivateAndReused) {
  testing::TempDir dir;
  const std::string path = dir.File("pepper");
  std::string error;
  auto first = PasswordHasher::FromPepperFile(path, &error);
  ASSERT_TRUE(first) << error;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  // Default cost: argon2id, 19 MiB, 2 passes.
  EXPECT_GE(first->Cost().mem_bytes, 19u * 1024 * 1024);
  EXPECT_GE(first->Cost().ops, 2u);
  const std::string hash = first->Hash("ABC");
  EXPECT_NE(hash.find("$argon2id$"), std::string::npos);
  EXPECT_NE(hash.find("m=19456,t=2"), std::string::npos);
  auto second = PasswordHasher::FromPepperFile(path, &error);
  ASSERT_TRUE(second);
  // Verification by a second hasher shows that the pepper was read back from the file: a newly
  // drawn one would fail to match the earlier hash.
  EXPECT_TRUE(second->Verify("ABC", hash));
  EXPECT_FALSE(second->Verify("ABD", hash));
  EXPECT_NE(first->Hash("ABC"), hash);  // a fresh salt every time
}

TEST(PasswordHasher, RefusesAShortPepper) {
  testing::TempDir dir;
  // The unnamed stream is destroyed at the end of this statement, so the five bytes are on disk
  // before the hasher reads them.
  std::ofstream(dir.File("pepper")) << "short";
  std::string error;
  EXPECT_FALSE(PasswordHasher::FromPepperFile(dir.File("pepper"), &error));
  EXPECT_NE(error.find("16 bytes"), std::string::npos);
}

TEST(PasswordHasher, GarbageHashNeverVerifies) {
  PasswordHasher h("0123456789abcdef0123", HashCost{1, 64 * 1024});
  EXPECT_FALSE(h.Verify("ABC", ""));
  EXPECT_FALSE(h.Verify("ABC", "$argon2id$v=19$m=65536,t=2,p=1$garbage"));
  EXPECT_FALSE(h.Verify("ABC", std::string(500, 'x')));
}

TEST(PasswordHasher, TokensAreRandomAndOnlyTheirHashIsKept) {
  std::string t1 = NewSessionToken(), t2 = NewSessionToken();
  EXPECT_EQ(t1.size(), 64u);
  EXPECT_NE(t1, t2);
  EXPECT_EQ(TokenHash(t1).size(), 32u);
  EXPECT_EQ(TokenHash(t1), TokenHash(t1));
  EXPECT_NE(TokenHash(t1), TokenHash(t2));
}

}  // namespace
}  // namespace ferrox::account
