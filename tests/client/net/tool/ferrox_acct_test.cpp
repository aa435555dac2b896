// ferrox-acct as a child process against a scripted peer on loopback.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "client/net/wire/pak_head.h"
#include "scripted_peer.h"
#include "tests/remove_at_exit.h"

namespace ferrox::test {
namespace {

// What one run of the tool left behind. `status` is the exit code, or -1 when popen gave no pipe
// or the command did not exit normally, so no case that expects 0 to 4 can pass by accident.
struct ToolRun {
  int status;
  std::string out;
};

// `withErrors`: standard error is part of `out`.
ToolRun Acct(const std::string& args, bool withErrors = false) {
  const char* bin = std::getenv("FERROX_BIN");
  const std::string dataDir = ScratchPath("ferrox-acct-test").string();
  // popen hands the whole string to a shell, so `args` carries its own quoting: JSON goes in
  // single quotes to keep its double quotes. The pipe carries standard output only, which is why
  // standard error must be either merged into it or dropped here.
  std::string cmd = std::string(bin ? bin : "build/bin") + "/ferrox-acct --data-path " + dataDir + " " + args +
                    (withErrors ? " 2>&1" : " 2>/dev/null");
  ToolRun r{-1, ""};
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  // Reads to end of file before pclose, so the child is never cut off by a pipe closed while it
  // still has output to write.
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  int st = ::pclose(p);
  // pclose returns a wait status, not an exit code; WEXITSTATUS has a meaning only when WIFEXITED
  // holds.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// Packets are written as hex: 0800010F08011002 is length 8 and id 0x0F01, both little-endian, then
// tag 1 = 1 and tag 2 = 2. The decoder prints the id in decimal, so 0x0F02 appears as 3842 and
// 0xFF01 as 65281.
TEST(FerroxAcct, EncodeAndDecode) {
  struct Case {
    const char* args;
    int status;
    // Null leaves the output unchecked; an empty string demands that nothing was printed on
    // standard output.
    const char* out;
  } cases[] = {
      {"encode C2SRankListInfo '{\"userid\":1,\"page\":2}'", 0, "0800010F08011002\n"},
      {"encode C2SDetectedRequest '{}'", 0, "040002FF\n"},
      {"encode S2CRankIdInfoResult '{\"rankid\":9}'", 0, "0600020F0809\n"},
      {"decode S2CRankIdInfoResult 0600020F0809", 0,
       "{\"message\":\"S2CRankIdInfoResult\",\"msgid\":3842,\"len\":6,\"data\":{\"rankid\":9}}\n"},
      {"decode S2CAccountLogin '04 00 01 FF'", 0,
       "{\"message\":\"S2CAccountLogin\",\"msgid\":65281,\"len\":4,\"data\":{\"bSuccess\":0,\"szServerIP\":\"\","
       "\"wPort\":0,\"nick\":\"\",\"szSession\":\"\"}}\n"},
      {"decode S2CRankIdInfoResult 0500020F08", 1, nullptr},    // body does not decode
      {"decode S2CRankIdInfoResult 0600010F0809", 2, nullptr},  // id of another message
      {"encode C2SNothing '{}'", 2, ""},
      {"encode C2SRankListInfo '{\"userid\":-1}'", 2, ""},
      {"send S2CAccountLogin '{}'", 2, ""},
      {"", 2, nullptr},
  };
  for (const Case& c : cases) {
    ToolRun r = Acct(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    if (c.out) { EXPECT_EQ(r.out, c.out) << c.args; }
  }
}

// Acct drops standard error here, so finding the text also shows that help goes to standard
// output.
TEST(FerroxAcct, HelpDocumentsTheOutput) {
  ToolRun r = Acct("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("{\"event\":\"Enum_S2CAccountLogin\",\"data\":{"), std::string::npos);
  EXPECT_NE(r.out.find("Exit status"), std::string::npos);
}

TEST(FerroxAcct, SendPrintsEveryEventUntilTheAwaitedKeysArrived) {
  std::vector<std::uint8_t> both;
  // The two replies lie back to back in one buffer. The first has length 8 (4 header, 4 body), the
  // second 9 (4 header, 2 for uid, 3 for rankid). Tag 26 needs a two-byte key: 26 * 8 = 208,
  // written D0 01.
  FromHex(
      "080001FF"
      "0801"
      "1800"  // S2CAccountLogin: bSuccess 1, wPort 0
      "090000FE"
      "2807"
      "D0012A",  // S2CUpdatePlayerInfo: uid 7, rankid 42 (tag 26)
      &both);
  // The peer closes straight after the write, so both awaited events have to come out of these
  // bytes. It is built before the tool starts because the command line needs its port.
  ScriptedPeer peer({PeerScript().ReadRequest().Send(both).Close()});
  ToolRun r = Acct("--port " + std::to_string(peer.port()) +
                   " send C2SAccountLogin '{\"szAccounts\":\"a\",\"szPassWord\":\"B\"}'"
                   " --wait Enum_S2CAccountLogin --wait Enum_S2CUpdatePlayerInfo --timeout 30");
  EXPECT_EQ(r.status, 0) << r.out;
  std::size_t first = r.out.find("{\"event\":\"Enum_S2CAccountLogin\",\"data\":{\"bSuccess\":1,\"szServerIP\":\"\"");
  // exp was not in the packet, yet it is expected as 0: events print unsent fields too.
  std::size_t second = r.out.find("{\"event\":\"Enum_S2CUpdatePlayerInfo\",\"data\":{\"exp\":0,");
  EXPECT_NE(first, std::string::npos) << r.out;
  EXPECT_NE(second, std::string::npos) << r.out;
  // Events are printed in the order their packets arrived.
  EXPECT_LT(first, second);
  EXPECT_NE(r.out.find("\"uid\":7,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"rankid\":42}}"), std::string::npos) << r.out;
  // Must stop the test on a mismatch, since the next check indexes the first request.
  ASSERT_EQ(peer.Requests().size(), 1u);
  // Length 10 and id 0xFF01, then "a" under tag 1 and "B" under tag 2. The password goes out
  // exactly as it was typed.
  EXPECT_EQ(ToHex(peer.Requests()[0].data(), peer.Requests()[0].size()),
            "0A0001FF"
            "0A0161"
            "120142");
}

TEST(FerroxAcct, SessionTokenIsHiddenUnlessAskedFor) {
  std::vector<std::uint8_t> login;
  // Length 12: a 4-byte header, 2 bytes for bSuccess, and 6 for the token (key, length 4, four
  // characters).
  FromHex(
      "0C0001FF"
      "0801"
      "2A0454304B4E",
      &login);  // S2CAccountLogin: bSuccess 1, szSession "T0KN"
  for (const bool show : {false, true}) {
    ScriptedPeer peer({PeerScript().ReadRequest().Send(login).Close()});
    ToolRun r = Acct("--port " + std::to_string(peer.port()) +
                     " send C2SAccountLogin '{\"szAccounts\":\"a\",\"szPassWord\":\"B\"}' --timeout 30" +
                     (show ? " --show-secrets" : ""));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(show ? "\"szSession\":\"T0KN\"" : "\"szSession\":\"(hidden)\""), std::string::npos) << r.out;
    // Searches the whole output, not just the szSession field, so the token turning up anywhere
    // else on standard output without the option fails as well.
    EXPECT_EQ(r.out.find("T0KN") != std::string::npos, show) << r.out;
  }
}

TEST(FerroxAcct, SendTimesOutWhenNoReplyComes) {
  // The connection has to stay open: a close would end the run with status 4, as
  // SendSaysWhatTheNetworkSaw expects, instead of the time-out's 1.
  ScriptedPeer peer({PeerScript().ReadRequest().StayOpen()});
  ToolRun r = Acct("--port " + std::to_string(peer.port()) + " send C2SRankListInfo '{\"userid\":1}' --timeout 0.3");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
}

// What the network did is said, and is the exit status, without waiting for the time-out to pass.
TEST(FerroxAcct, SendSaysWhatTheNetworkSaw) {
  ScriptedPeer::RefusingPort refusing;
  ScriptedPeer resetting({PeerScript().ReadRequest().Reset()});
  ScriptedPeer closing({PeerScript().ReadRequest().Close()});
  struct Case {
    std::uint16_t port;
    int status;
    const char* says;
  } cases[] = {
      {refusing.port(), 3, "connection refused by 127.0.0.1:"},
      {resetting.port(), 4, "connection reset by 127.0.0.1:"},
      {closing.port(), 4, "connection closed by 127.0.0.1:"},
  };
  for (const Case& c : cases) {
    ToolRun r = Acct("--port " + std::to_string(c.port) + " send C2SRankListInfo '{\"userid\":1}' --timeout 30", true);
    EXPECT_EQ(r.status, c.status) << r.out;
    // The port is part of the text looked for, so the message must name the very endpoint this
    // case used.
    EXPECT_NE(r.out.find(c.says + std::to_string(c.port)), std::string::npos) << r.out;
    // No --wait is given; the message must still name the event that was awaited, here the reply
    // that belongs to C2SRankListInfo.
    EXPECT_NE(r.out.find("Enum_S2CRankListResult"), std::string::npos) << r.out;
  }
}

TEST(FerroxAcct, TellsTheCatalogueAndWhatResultsMean) {
  // Each `says` is a fragment looked for anywhere in the merged output. The two decode cases both
  // carry bSuccess 2 and expect different meanings, so the meaning depends on the message as well
  // as on the number.
  struct Case {
    const char* args;
    int status;
    const char* says;
  } cases[] = {
      {"--help", 0, "C2SFRXFreindListInfo -> S2CFRXFreindListResult (0x0F03)"},
      {"fields C2SRegisterAccount", 0, "  szAccount  string  (tag 1)\n  szPassword  string  (tag 2)\n"},
      {"fields S2CFRXFreindListResult", 0, "  userList  list of proFRXOneFriendInfo  (tag 1)\n    userid  uint32"},
      {"fields C2SNothing", 2, "unknown message 'C2SNothing'"},
      // register spells it szAccount, login szAccounts
      {"encode C2SAccountLogin '{\"szAccount\":\"a\"}'", 2,
       "no field 'szAccount' in C2SAccountLogin; did you mean 'szAccounts'?"},
      {"encode C2SRegisterAccount '{\"szPassWord\":\"a\"}'", 2, "did you mean 'szPassword'?"},
      {"decode S2CAccountLogin 060001FF0802", 0, ",\"meaning\":{\"bSuccess\":\"wrong account name or password\"}}"},
      {"decode S2CRegisterAccount 060007FF0802", 0, "\"meaning\":{\"bSuccess\":\"account name taken\"}"},
      // an unknown option is named before a missing argument
      {"send --bogus", 2, "unknown option --bogus"},
      {"--bogus fields", 2, "unknown option --bogus"},
  };
  for (const Case& c : cases) {
    ToolRun r = Acct(c.args, true);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
  }
}

}  // namespace
}  // namespace ferrox::test
