// The real server process on loopback, spoken to over the wire.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "services/account/server_e2e_fixture.h"

namespace ferrox::account::testing {
namespace {

// The fixture's server is stopped and another started with its own flags. 3 and 7 differ, so
// swapped version fields would show.
TEST_F(ServerE2E, VersionAnswersTheConfiguredValues) {
  server->Stop();
  StartServer({"--main-version", "3", "--sub-version", "7", "--check-sub"});
  auto v = peer->Version();
  EXPECT_EQ(v.mainversion(), 3u);
  EXPECT_EQ(v.subversion(), 7u);
  EXPECT_TRUE(v.bchecksub());
}

// Codes: 1 registered, 2 name exists, 3 malformed digest, 4 name breaks the rule. A fresh profile
// has a uid but no nickname, kills, games or rank.
TEST_F(ServerE2E, RegistrationCodesAndFreshProfile) {
  pv::S2CUpdatePlayerInfo profile;
  ASSERT_EQ(peer->Register("soldier1", kDigestA, &profile), 1u);
  EXPECT_NE(profile.uid(), 0u);
  EXPECT_EQ(profile.nick(), "");
  EXPECT_EQ(profile.killplayercount(), 0u);
  EXPECT_EQ(profile.totalgamecount(), 0u);
  EXPECT_EQ(profile.rankid(), 0u);
  struct Case {
    const char* name;
    std::string digest;
    std::uint32_t code;
  };
  // The order matters, since all cases run against one server. soldier1 exists from the
  // registration above, so even another digest gives 2. soldier2 is refused for its digest the
  // first time and so still does not exist the second time, which is why that gives 3 and not 2.
  const Case cases[] = {
      {"soldier1", kDigestA, 2},  // exists
      {"soldier1", kDigestB, 2},
      {"sold", kDigestA, 4},  // name rule
      {"soldier one", kDigestA, 4},
      {"soldier2", "secret", 3},  // not a digest
      {"soldier2", "e10adc3949ba59abbe56e057f20f883e", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(peer->Register(c.name, c.digest), c.code) << c.name << " " << c.digest;
}

TEST_F(ServerE2E, LoginCodesProfileAndSession) {
  const std::uint32_t uid = peer->NewPlayer("soldier1", "Gunner");
  peer->Result(uid, true, 5);
  peer->Result(uid, false, 2);
  // A wrong password and an unknown name give the same code, so the answer does not reveal which
  // names exist.
  EXPECT_EQ(peer->Login("soldier1", kDigestB).bsuccess(), 2u);
  EXPECT_EQ(peer->Login("nobody01", kDigestA).bsuccess(), 2u);
  pv::S2CUpdatePlayerInfo profile;
  auto ok = peer->Login("soldier1", kDigestA, &profile);
  ASSERT_EQ(ok.bsuccess(), 1u);
  EXPECT_EQ(ok.nick(), "Gunner");
  EXPECT_EQ(ok.szsession().size(), 64u);
  EXPECT_EQ(profile.uid(), uid);
  EXPECT_EQ(profile.nick(), "Gunner");
  // The two results add up: 5 + 2 = 7 kills, one win, two games. The login count is 1 because
  // neither the registration nor the two failed logins above count.
  EXPECT_EQ(profile.killplayercount(), 7u);
  EXPECT_EQ(profile.wingamecount(), 1u);
  EXPECT_EQ(profile.totalgamecount(), 2u);
  EXPECT_EQ(profile.logincount(), 1u);
  EXPECT_EQ(profile.rankid(), 1u);

  pv::C2SSessionLogin session;
  session.set_session(ok.szsession());
  session.set_uid(uid);
  EXPECT_EQ(peer->Ask<pv::S2CSessionLogin>(0xFD01, session).result(), 1u);
  // A token holds only together with its own uid: the right token with another uid fails just as
  // an unknown token with the right uid does.
  session.set_uid(uid + 1);
  EXPECT_EQ(peer->Ask<pv::S2CSessionLogin>(0xFD01, session).result(), 2u);
  session.set_session("0000");
  session.set_uid(uid);
  EXPECT_EQ(peer->Ask<pv::S2CSessionLogin>(0xFD01, session).result(), 2u);

  // Neither the digest nor the token reaches the log.
  const std::string log = Log();
  EXPECT_EQ(log.find(kDigestA), std::string::npos);
  EXPECT_EQ(log.find(ok.szsession()), std::string::npos);
  // Shows that the login did reach the log that was read; without this, an empty log would satisfy
  // the two checks above.
  EXPECT_NE(log.find("C2SAccountLogin"), std::string::npos);
}

TEST_F(ServerE2E, RequestsTheClientNeverSendsGetTheirNaturalAnswers) {
  pv::C2SGetCdkeyPackages cdkey;
  cdkey.set_cdkey("FREE-STUFF");
  EXPECT_EQ(peer->Ask<pv::S2CGetCdkeyPackages>(0xFF04, cdkey).bsuccess(), 3u);
  // The reference members bind to temporaries in the table below. Brace initialisation of an
  // aggregate extends their lives to that of the array; giving this struct a constructor would
  // leave them dangling.
  struct Empty {
    std::uint16_t id;
    const google::protobuf::Message& req;
  };
  const Empty empties[] = {{0xFF02, pv::C2SDetected()},
                           {0xFF03, pv::C2SOtherKick()},
                           {0xFF05, pv::C2SGuideComplete()},
                           {0xFE01, pv::C2SNotifyServerReset()},
                           {0xFE00, pv::C2SGetPlayerInfo()}};
  for (const Empty& e : empties) {
    // Exchange instead of Ask, because the reply types differ and only the id is compared. A
    // single packet with the request's own id is enough.
    auto packets = peer->Exchange(e.id, e.req);
    ASSERT_EQ(packets.size(), 1u) << e.id;
    EXPECT_EQ(packets[0].msgid, e.id);
  }
}

// Codes: 0 invalid nickname or unknown account, 1 stored, 2 taken by another, 3 the account
// already has one.
TEST_F(ServerE2E, NicknameCodes) {
  pv::S2CUpdatePlayerInfo a, b;
  ASSERT_EQ(peer->Register("soldier1", kDigestA, &a), 1u);
  ASSERT_EQ(peer->Register("soldier2", kDigestA, &b), 1u);
  struct Case {
    std::uint32_t uid;
    std::string nick;
    std::uint32_t code;
  };
  // The cases build on each other. The fourth gives a its nickname, which makes the fifth answer 3
  // and the sixth answer 2; that refusal leaves b without one, so the seventh succeeds. The lower
  // limit is not counted in characters: "abc" is too short, while two CJK characters, 6 bytes,
  // pass.
  const Case cases[] = {
      {a.uid(), "abc", 0},                       // too short
      {a.uid(), "a b c d", 0},                   // space
      {a.uid(), std::string(22, 'x'), 0},        // over 21 bytes
      {a.uid(), "\xE9\x93\x81\xE8\xA1\x80", 1},  // two CJK characters
      {a.uid(), "Another", 3},                   // has one already
      {b.uid(), "\xE9\x93\x81\xE8\xA1\x80", 2},  // taken
      {b.uid(), "Second_1", 1},
      {999999, "Ghost", 0},  // unknown account
  };
  for (const Case& c : cases) EXPECT_EQ(peer->Nick(c.uid, c.nick), c.code) << c.nick;
  pv::S2CUpdatePlayerInfo profile;
  peer->Login("soldier1", kDigestA, &profile);
  // Read back through a login to show that the refused "Another" did not replace the first
  // nickname.
  EXPECT_EQ(profile.nick(), "\xE9\x93\x81\xE8\xA1\x80");
}

// One story whose steps depend on the earlier ones: list sizes and the friend order carry over.
// Dropped requests are answered too, so each is judged by what Notices and Friends show
// afterwards.
TEST_F(ServerE2E, WholeFriendCycleAsEachSideSeesIt) {
  const std::uint32_t a = peer->NewPlayer("alpha001", "Alpha");
  const std::uint32_t b = peer->NewPlayer("bravo001", "Bravo");
  const std::uint32_t c = peer->NewPlayer("charlie1", "Charlie");

  peer->Apply(a, b);
  peer->Apply(a, b);       // a repeat is dropped
  peer->Apply(a, a);       // self
  peer->Apply(a, 999999);  // unknown
  auto nb = peer->Notices(b);
  // Four applications were sent, and only the first leaves a notice.
  ASSERT_EQ(nb.aplylist_size(), 1);
  const auto app = nb.aplylist(0);  // a copy: nb is reassigned below
  EXPECT_EQ(app.userid(), a);
  EXPECT_EQ(app.usernick(), "Alpha");
  EXPECT_EQ(app.firendid(), b);
  EXPECT_EQ(app.friendnick(), "Bravo");
  EXPECT_EQ(app.mailtype(), 5u);
  EXPECT_FALSE(app.isread());
  EXPECT_EQ(app.aplyid(), app.mailid());
  EXPECT_GT(app.createtime(), 1'600'000'000u);
  auto na = peer->Notices(a);
  ASSERT_EQ(na.aplylist_size(), 1);  // the one a sent
  // The read mark is kept per participant: the sender's own notice counts as read at once, while
  // the same notice is unread for b.
  EXPECT_TRUE(na.aplylist(0).isread());

  // The application id and the applicant are right here; only the acting user is wrong, so that
  // alone must stop it.
  peer->Agree(app.aplyid(), a, c);  // not addressed to c: dropped
  EXPECT_TRUE(peer->Friends(a).empty());
  peer->Agree(app.aplyid(), a, b);
  EXPECT_EQ(peer->Friends(a), (std::vector<std::pair<std::uint32_t, std::string>>{{b, "Bravo"}}));
  EXPECT_EQ(peer->Friends(b), (std::vector<std::pair<std::uint32_t, std::string>>{{a, "Alpha"}}));
  na = peer->Notices(a);
  nb = peer->Notices(b);
  // Agreeing takes the application off both sides' lists and puts an agreement on both. Its aplyid
  // still names the original application, so the two can be matched.
  EXPECT_EQ(na.aplylist_size(), 0);
  EXPECT_EQ(nb.aplylist_size(), 0);
  ASSERT_EQ(na.agreelist_size(), 1);
  ASSERT_EQ(nb.agreelist_size(), 1);
  EXPECT_EQ(na.agreelist(0).userid(), a);  // applicant stays userid
  EXPECT_EQ(na.agreelist(0).firendid(), b);
  EXPECT_EQ(na.agreelist(0).aplyid(), app.aplyid());
  EXPECT_EQ(na.agreelist(0).mailtype(), 7u);
  EXPECT_FALSE(na.agreelist(0).isread());
  EXPECT_TRUE(nb.agreelist(0).isread());  // b acted

  // Friends in the order they became friends.
  peer->Apply(c, a);
  // This time a is the recipient, so the application shows up in a's list and a must be the one to
  // agree.
  auto nac = peer->Notices(a);
  ASSERT_EQ(nac.aplylist_size(), 1);
  peer->Agree(nac.aplylist(0).aplyid(), c, a);
  auto fa = peer->Friends(a);
  ASSERT_EQ(fa.size(), 2u);
  EXPECT_EQ(fa[0].first, b);
  EXPECT_EQ(fa[1].first, c);

  // Chat and invitation: sender is userid, reads and removals per participant.
  peer->Chat(a, b, "hello bravo");
  // Sent the opposite way to the chat, so each side has one unread notice from the other. The room
  // name comes back in the notice's message field.
  peer->Invite(b, a, "team-room-9", 3);
  nb = peer->Notices(b);
  ASSERT_EQ(nb.messagelist_size(), 1);
  const auto chat = nb.messagelist(0);
  EXPECT_EQ(chat.userid(), a);
  EXPECT_EQ(chat.firendid(), b);
  EXPECT_EQ(chat.message(), "hello bravo");
  EXPECT_EQ(chat.mailtype(), 2u);
  EXPECT_FALSE(chat.isread());
  EXPECT_TRUE(peer->Notices(a).messagelist(0).isread());
  na = peer->Notices(a);
  ASSERT_EQ(na.invatelist_size(), 1);
  EXPECT_EQ(na.invatelist(0).userid(), b);
  EXPECT_EQ(na.invatelist(0).message(), "team-room-9");
  EXPECT_EQ(na.invatelist(0).gametype(), 3u);
  EXPECT_EQ(na.invatelist(0).mailtype(), 4u);

  peer->Read(c, chat.mailid(), 2);  // not c's notice
  EXPECT_FALSE(peer->Notices(b).messagelist(0).isread());
  peer->Read(b, chat.mailid(), 2);
  EXPECT_TRUE(peer->Notices(b).messagelist(0).isread());
  // Removing is per participant as well: a's copy goes and b's stays. The last argument is the
  // notice's mailtype, 4 for invitations and 2 for chats.
  peer->RemoveMail(a, na.invatelist(0).mailid(), 4);
  EXPECT_EQ(peer->Notices(a).invatelist_size(), 0);
  EXPECT_EQ(peer->Notices(b).invatelist_size(), 1);

  // Removal: mutual, oriented remover -> removed; chat stops.
  peer->RemoveFriend(b, a);
  EXPECT_EQ(peer->Friends(a).size(), 1u);  // c remains
  EXPECT_TRUE(peer->Friends(b).empty());
  na = peer->Notices(a);
  ASSERT_EQ(na.removefriend_size(), 1);
  EXPECT_EQ(na.removefriend(0).userid(), b);
  EXPECT_EQ(na.removefriend(0).firendid(), a);
  EXPECT_EQ(na.removefriend(0).usernick(), "Bravo");
  EXPECT_EQ(na.removefriend(0).mailtype(), 8u);
  EXPECT_TRUE(na.removefriend(0).isread());  // never listed to a, so it must not light a's marker
  EXPECT_TRUE(peer->Notices(b).removefriend(0).isread());
  peer->Chat(a, b, "still there?");
  peer->Invite(a, b, "room", 1);
  nb = peer->Notices(b);
  // Both counts stay at 1, the earlier chat and the invitation b sent itself, so nothing was
  // delivered after the friendship ended.
  EXPECT_EQ(nb.messagelist_size(), 1);
  EXPECT_EQ(nb.invatelist_size(), 1);
}

TEST_F(ServerE2E, RefusalNeedsTheApplicantAndKeepsTheOrientation) {
  const std::uint32_t a = peer->NewPlayer("alpha001", "Alpha");
  const std::uint32_t b = peer->NewPlayer("bravo001", "Bravo");
  peer->Apply(b, a);
  // Must be a copy: the Notices result is a temporary, and a reference into it would dangle after
  // this line.
  auto app = peer->Notices(a).aplylist(0);
  peer->Refuse(a, app.aplyid());  // friendid must be the applicant
  EXPECT_EQ(peer->Notices(a).aplylist_size(), 1);
  peer->Refuse(b, app.aplyid());
  auto na = peer->Notices(a), nb = peer->Notices(b);
  EXPECT_EQ(na.aplylist_size(), 0);
  ASSERT_EQ(nb.refuselist_size(), 1);
  // The applicant stays userid although a was the one who refused. The notice is unread for b, who
  // has yet to learn of it, and read for a, who acted.
  EXPECT_EQ(nb.refuselist(0).userid(), b);
  EXPECT_EQ(nb.refuselist(0).firendid(), a);
  EXPECT_EQ(nb.refuselist(0).friendnick(), "Alpha");
  EXPECT_EQ(nb.refuselist(0).mailtype(), 6u);
  EXPECT_FALSE(nb.refuselist(0).isread());
  ASSERT_EQ(na.refuselist_size(), 1);
  EXPECT_TRUE(na.refuselist(0).isread());
  EXPECT_TRUE(peer->Friends(a).empty());
  // The arguments would be right for an open application, so only the earlier refusal can stop
  // this one.
  peer->Agree(app.aplyid(), b, a);  // refused already
  EXPECT_TRUE(peer->Friends(a).empty());
}

TEST_F(ServerE2E, LongNoticeListsAreTrimmedToOnePacketNewestKept) {
  const std::uint32_t a = peer->NewPlayer("alpha001", "Alpha");
  const std::uint32_t b = peer->NewPlayer("bravo001", "Bravo");
  peer->Apply(a, b);
  peer->Agree(peer->Notices(b).aplylist(0).aplyid(), a, b);
  // Each text is 196 or 197 bytes, 15,750 in all, nearly twice the 8192 allowed, so the list
  // cannot fit untrimmed.
  for (int i = 0; i < 80; ++i) peer->Chat(a, b, std::to_string(i) + std::string(195, 'x'));
  WireExchange ex = peer->Client().Send(0x0F07, [&] {
    pv::C2SFRXGetFriendAplyListInfo req;
    req.set_selfid(b);
    return req;
  }());
  ASSERT_EQ(ex.packets.size(), 1u);
  // The 4 are the frame's header, a two-byte length and a two-byte id, which the body does not
  // include.
  EXPECT_LE(ex.packets[0].body.size() + 4, 8192u);
  pv::S2CFRXgetFriendAplyListResult lists;
  ASSERT_TRUE(DecodePacket(ex.packets[0], &lists));
  ASSERT_GT(lists.messagelist_size(), 10);
  EXPECT_LT(lists.messagelist_size(), 80);
  // The list runs newest first, so the last chat sent, number 79, leads. The agreement checked
  // below is older than every chat and must still survive the trimming.
  EXPECT_EQ(lists.messagelist(0).message().substr(0, 2), "79");
  EXPECT_EQ(lists.agreelist_size(), 1);
}

TEST_F(ServerE2E, ResultsAndRankingPagesWithTies) {
  // 25 ranked players; p1..p25 get kills so that some tie.
  std::vector<std::uint32_t> ids;
  for (int i = 1; i <= 25; ++i)
    ids.push_back(peer->NewPlayer("player" + std::to_string(100 + i), "Nick" + std::to_string(i)));
  const std::uint32_t unranked = peer->NewPlayer("nonick01", "");
  // Kills i % 5 * 10, submitted in id order: equal totals rank by who got there first.
  for (int i = 0; i < 25; ++i) peer->Result(ids[i], i % 2 == 0, static_cast<std::uint32_t>((i % 5) * 10));
  // Place 0 means unranked. Without a nickname even the highest total, 100 kills, earns no place,
  // and an unknown account gets the same 0.
  EXPECT_EQ(peer->Result(unranked, true, 100), 0u);
  EXPECT_EQ(peer->Place(unranked), 0u);
  EXPECT_EQ(peer->Place(424242), 0u);

  std::vector<std::uint32_t> expected;  // by kills desc, then submission order (= id order here)
  // For k = 4 this picks i = 4, 9, 14, 19, 24, the players with 40 kills, then those with 30, and
  // so on down to 0.
  for (int k = 4; k >= 0; --k)
    for (int i = 0; i < 25; ++i)
      if (i % 5 == k) expected.push_back(ids[i]);
  // Zero-kill results keep the account's original standing: id order.
  for (size_t place = 0; place < expected.size(); ++place) EXPECT_EQ(peer->Place(expected[place]), place + 1) << place;

  // 25 players at 20 a page give 20, then 5, then none. Page 0 is answered like page 1.
  auto p1 = peer->Page(1), p0 = peer->Page(0), p2 = peer->Page(2), p3 = peer->Page(3);
  ASSERT_EQ(p1.size(), 20u);
  ASSERT_EQ(p0.size(), 20u);
  ASSERT_EQ(p2.size(), 5u);
  EXPECT_TRUE(p3.empty());
  EXPECT_EQ(p1[0].rankid(), 1u);
  EXPECT_EQ(p1[0].killcount(), 40u);
  // The first with 40 kills is i = 4, whose nickname is Nick5; the next is i = 9, Nick10.
  EXPECT_EQ(p1[0].nick(), "Nick5");
  EXPECT_EQ(p1[1].nick(), "Nick10");
  EXPECT_EQ(p2[0].rankid(), 21u);
  EXPECT_EQ(p2[4].killcount(), 0u);
  EXPECT_EQ(p0[7].nick(), p1[7].nick());

  // A later result moves a player up past the ones who tied earlier.
  EXPECT_EQ(peer->Result(ids[0], true, 40), 6u);  // P1 ties the five at 40, but reached it last
  EXPECT_EQ(peer->Result(ids[1], true, 35), 1u);  // P2: 10 + 35 = 45
  // ids[4] led with 40 kills and is now second, behind the 45.
  EXPECT_EQ(peer->Place(ids[4]), 2u);
}

// The game client's own protocol stack (NetMgr, through its command-line
// tool) against the server: the encodings agree byte for byte.
TEST_F(ServerE2E, GameClientStackInteroperates) {
  const std::string tool = BinDir() + "/ferrox-acct";
  if (::access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << "ferrox-acct not built";
  // The arguments pass through a shell with the JSON in single quotes, so they must not contain
  // one themselves. Error output is merged in so that a failed check prints it. If the tool cannot
  // be started the result is empty, which fails the searches below.
  auto run = [&](const std::string& args) {
    std::string cmd = tool + " --port " + std::to_string(server->Port()) + " --data-path " + dir.File("client") +
                      " send " + args + " 2>&1";
    std::string out;
    if (FILE* f = ::popen(cmd.c_str(), "r")) {
      char buf[4096];
      while (size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
      ::pclose(f);
    }
    return out;
  };
  // Waits for two events because a successful registration is followed by the profile.
  std::string reg = run("C2SRegisterAccount '{\"szAccount\":\"soldier1\",\"szPassword\":\"" + kDigestA +
                        "\",\"serverid\":1}' --wait Enum_S2CRegisterAccount Enum_S2CUpdatePlayerInfo");
  EXPECT_NE(reg.find("\"event\":\"Enum_S2CRegisterAccount\",\"data\":{\"bSuccess\":1"), std::string::npos) << reg;
  // The first account of a new database gets uid 1, and the commands below rely on that number.
  // The comma keeps 10 or 11 from matching.
  EXPECT_NE(reg.find("\"uid\":1,"), std::string::npos) << reg;
  // The nickname has to come before the result, or the rank below would be 0.
  std::string nick = run("C2SNickRegister '{\"nick\":\"Gunner\",\"userid\":1}'");
  EXPECT_NE(nick.find("{\"result\":1}"), std::string::npos) << nick;
  std::string result = run("C2SGameResultInfo '{\"userid\":1,\"win\":1,\"killcount\":4}'");
  EXPECT_NE(result.find("{\"rankid\":1}"), std::string::npos) << result;
  std::string login = run("C2SAccountLogin '{\"szAccounts\":\"soldier1\",\"szPassWord\":\"" + kDigestA +
                          "\"}' --wait Enum_S2CAccountLogin Enum_S2CUpdatePlayerInfo");
  EXPECT_NE(login.find("\"bSuccess\":1"), std::string::npos) << login;
  // One search string covers both the totals and the order of the fields: one won game with 4
  // kills, one login, first place.
  EXPECT_NE(login.find("\"killplayercount\":4,\"wingamecount\":1,\"totalgamecount\":1,\"loginCount\":1,\"rankid\":1"),
            std::string::npos)
      << login;
  std::string page = run("C2SRankListInfo '{\"userid\":1,\"page\":1}'");
  EXPECT_NE(page.find("{\"RankID\":1,\"nick\":\"Gunner\",\"killcount\":4}"), std::string::npos) << page;
}

}  // namespace
}  // namespace ferrox::account::testing
