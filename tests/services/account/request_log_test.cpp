// The request log keeps one line per entry whatever a peer's text holds.
#include "services/account/request_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "services/account/temp_dir.h"

namespace ferrox::account {
namespace {

TEST(RequestLog, ControlCharactersInPeerTextCannotForgeALine) {
  testing::TempDir dir;
  const std::string path = dir.File("requests.log");
  {
    // The inner scope destroys the log before the file is read back.
    RequestLog log(path);
    // Written raw, the line feed after "done" would start a second line shaped like a genuine
    // entry, and the file would hold three lines instead of two.
    log.Request("127.0.0.1:5000", "C2SFRXFriendChatInfo",
                "done\n2026-01-01T00:00:00.000Z 10.0.0.1:1 C2SAccountLogin 1 (uid 1)\r\t\x1b[31m\\x41", 1.0);
    log.Note("plain note");
  }
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u);
  // Backslashes are doubled too, so a peer that types \x41 can be told apart from a control byte
  // the log escaped itself.
  EXPECT_NE(lines[0].find("done\\n2026-01-01T00:00:00.000Z 10.0.0.1:1 C2SAccountLogin 1 (uid 1)\\r\\t\\x1B[31m\\\\x41"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find(" plain note"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
}

}  // namespace
}  // namespace ferrox::account
