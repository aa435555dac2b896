#pragma once
// Test-side speaker of the account protocol: one typed call per request,
// each over its own connection, like the game client.
#include <gtest/gtest.h>

#include "account/account.pb.h"
#include "account/friend.pb.h"
#include "account/rank.pb.h"
#include "client/net/wire/extra_fields.h"
#include "services/account/wire_client.h"

namespace ferrox::account::testing {

namespace pv = ::ProtocolVo;

// 32 uppercase hex characters; the server tests expect a lowercase spelling to be refused with
// code 3. Two different values let one play the wrong password for an account registered with the
// other.
inline const std::string kDigestA = "E10ADC3949BA59ABBE56E057F20F883E";
inline const std::string kDigestB = "25F9E794323B453885F5181F1B624D0B";

class AccountPeer {
 public:
  AccountPeer(std::uint16_t port, std::chrono::milliseconds timeout = std::chrono::seconds(10))
      : m_client("127.0.0.1", port, timeout) {}

  // For tests that need the raw WireExchange, such as those expecting no packet, which Ask would
  // count as a failure. Requests sent this way carry no session and leave LastRefusal unchanged.
  const WireClient& Client() const { return m_client; }

  /// From now on every request carries `token` as its session (empty: none).
  void UseSession(const std::string& token) {
    // Cleared first because the helper appends; otherwise a second token would follow the old one.
    m_extra.clear();
    if (!token.empty()) wire::AppendExtraString(&m_extra, wire::kSessionField, token);
  }
  /// The refusal the last answer carried, or none.
  const std::optional<std::string>& LastRefusal() const { return m_refusal; }

  /// Sends and returns every reply packet (the server closes after answering).
  std::vector<WirePacket> Exchange(std::uint16_t id, const google::protobuf::Message& req) const {
    WireExchange ex = m_client.Send(id, req, m_extra);
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value. The packets may therefore be empty, and callers must check before indexing.
    EXPECT_TRUE(ex.connected) << ex.error;
    EXPECT_TRUE(ex.closed_by_server) << ex.error;
    return ex.packets;
  }

  // The reply must carry the same id as the request. With no packet the result is a default
  // message whose numbers read 0, which is also a real answer to some calls; the recorded failure
  // tells the two apart.
  template <class Reply>
  Reply Ask(std::uint16_t id, const google::protobuf::Message& req) const {
    auto packets = Exchange(id, req);
    Reply r;
    EXPECT_EQ(packets.size(), 1u) << req.GetTypeName();
    if (!packets.empty()) {
      EXPECT_EQ(packets[0].msgid, id);
      EXPECT_TRUE(DecodePacket(packets[0], &r));
    }
    m_refusal = wire::ExtraString(r, wire::kRefusalField);
    return r;
  }

  pv::S2CGameVersionResult Version() const {
    pv::C2SGameVersion req;
    req.set_deviceid("device-1");
    return Ask<pv::S2CGameVersionResult>(0xFF06, req);
  }

  /// Registration code; the profile that follows on success goes to
  /// `profile`, the answer itself to `answer`.
  std::uint32_t Register(const std::string& name, const std::string& digest, pv::S2CUpdatePlayerInfo* profile = nullptr,
                         pv::S2CRegisterAccount* answer = nullptr) const {
    pv::C2SRegisterAccount req;
    req.set_szaccount(name);
    req.set_szpassword(digest);
    req.set_serverid(1);
    req.set_third(0);
    auto packets = Exchange(0xFF07, req);
    pv::S2CRegisterAccount r;
    // The emptiness test must come first, as it guards packets[0]. The 0 returned below differs
    // from the codes 1 to 4 that the tests expect.
    if (packets.empty() || packets[0].msgid != 0xFF07 || !DecodePacket(packets[0], &r)) {
      ADD_FAILURE() << "no registration answer";
      return 0;
    }
    ExpectProfileFollows(packets, r.bsuccess() == 1, profile);
    if (answer) *answer = r;
    return r.bsuccess();
  }

  pv::S2CAccountLogin Login(const std::string& name, const std::string& digest,
                            pv::S2CUpdatePlayerInfo* profile = nullptr) const {
    pv::C2SAccountLogin req;
    req.set_szaccounts(name);
    req.set_szpassword(digest);
    auto packets = Exchange(0xFF01, req);
    pv::S2CAccountLogin r;
    if (packets.empty() || packets[0].msgid != 0xFF01 || !DecodePacket(packets[0], &r)) {
      ADD_FAILURE() << "no login answer";
      return r;
    }
    ExpectProfileFollows(packets, r.bsuccess() == 1, profile);
    return r;
  }

  /// Registers, signs in and registers a nickname; returns the account id.
  std::uint32_t NewPlayer(const std::string& name, const std::string& nick) const {
    // The uid comes from the profile packet behind the registration answer, so no login request is
    // sent and the login count stays untouched. An empty nick skips the nickname step and leaves a
    // player without a rank.
    pv::S2CUpdatePlayerInfo profile;
    EXPECT_EQ(Register(name, kDigestA, &profile), 1u) << name;
    if (!nick.empty()) { EXPECT_EQ(Nick(profile.uid(), nick), 1u) << nick; }
    return profile.uid();
  }

  std::uint32_t Nick(std::uint32_t uid, const std::string& nick) const {
    pv::C2SNickRegister req;
    req.set_nick(nick);
    req.set_userid(uid);
    return Ask<pv::S2CNickRegister>(0xFD02, req).result();
  }

  std::uint32_t Result(std::uint32_t uid, bool win, std::uint32_t kills) const {
    pv::C2SGameResultInfo req;
    req.set_userid(uid);
    req.set_win(win ? 1 : 0);
    req.set_killcount(kills);
    return Ask<pv::S2CGameResultInfoResult>(0x0F00, req).rankid();
  }

  std::vector<pv::RankListUserInfo> Page(std::uint32_t page) const {
    pv::C2SRankListInfo req;
    // The asking user is fixed at 1; callers choose only the page.
    req.set_userid(1);
    req.set_page(page);
    auto r = Ask<pv::S2CRankListResult>(0x0F01, req);
    return {r.ranklist().begin(), r.ranklist().end()};
  }

  std::uint32_t Place(std::uint32_t uid) const {
    pv::C2CRankIdInfo req;
    req.set_userid(uid);
    return Ask<pv::S2CRankIdInfoResult>(0x0F02, req).rankid();
  }

  // The reply's content is dropped here and in the other void calls, but Ask still insists on one
  // decodable answer. Whether the server acted shows only in Notices and Friends.
  void Apply(std::uint32_t self, std::uint32_t target) const {
    pv::C2SFRXAddFriendInfo req;
    req.set_selfid(self);
    req.set_friendid(target);
    Ask<pv::S2CFRXAddFriendResult>(0x0F04, req);
  }
  // The acting user comes last here, unlike in Apply; friendid is the applicant.
  void Agree(std::uint32_t aplyid, std::uint32_t friendid, std::uint32_t self) const {
    pv::C2SFRXAgreeFriendInfo req;
    req.set_aplyid(aplyid);
    req.set_friendid(friendid);
    req.set_selfid(self);
    Ask<pv::S2CFRXAgreeFriendResult>(0x0F06, req);
  }
  void Refuse(std::uint32_t friendid, std::uint32_t applyid) const {
    pv::C2SFRXRefuseFriendInfo req;
    req.set_friendid(friendid);
    req.set_applyid(applyid);
    Ask<pv::S2CFRXRefuseFriendResult>(0x0F08, req);
  }
  void RemoveFriend(std::uint32_t self, std::uint32_t friendid) const {
    pv::C2SFRXRemoveFriendInfo req;
    req.set_selfid(self);
    req.set_friendid(friendid);
    Ask<pv::S2CFRXRemoveFriendResult>(0x0F05, req);
  }
  void Chat(std::uint32_t self, std::uint32_t friendid, const std::string& text) const {
    pv::C2SFRXFriendChatInfo req;
    req.set_selfid(self);
    req.set_friendid(friendid);
    req.set_message(text);
    Ask<pv::S2CFRXFriendChatInfo>(0x0F09, req);
  }
  void Invite(std::uint32_t self, std::uint32_t friendid, const std::string& room, std::uint32_t game_type) const {
    pv::C2SFRXInvateFriendGame req;
    req.set_selfid(self);
    req.set_friendid(friendid);
    req.set_roomname(room);
    req.set_gametype(game_type);
    Ask<pv::S2CFRXInvateFriendGameResult>(0x0F0B, req);
  }
  void Read(std::uint32_t self, std::uint32_t mailid, std::uint32_t type) const {
    pv::C2SFRXReadMailInfo req;
    req.set_selfid(self);
    req.set_mailid(mailid);
    req.set_mailtype(type);
    Ask<pv::S2CFRXReadMailResult>(0x0F0A, req);
  }
  void RemoveMail(std::uint32_t self, std::uint32_t mailid, std::uint32_t type) const {
    pv::C2SFRXRemoveMailInfo req;
    req.set_selfid(self);
    req.set_mailid(mailid);
    req.set_mailtype(type);
    Ask<pv::S2CFRXRemoveMailInfo>(0x0F0C, req);
  }
  pv::S2CFRXgetFriendAplyListResult Notices(std::uint32_t self) const {
    pv::C2SFRXGetFriendAplyListInfo req;
    req.set_selfid(self);
    return Ask<pv::S2CFRXgetFriendAplyListResult>(0x0F07, req);
  }
  std::vector<std::pair<std::uint32_t, std::string>> Friends(std::uint32_t self) const {
    pv::C2SFRXFreindListInfo req;
    req.set_selfid(self);
    std::vector<std::pair<std::uint32_t, std::string>> out;
    // Held in a named variable because userlist() refers into the message; looping over the
    // temporary directly would leave the reference dangling.
    const auto reply = Ask<pv::S2CFRXFreindListResult>(0x0F03, req);
    for (const auto& f : reply.userlist()) out.emplace_back(f.userid(), f.nick());
    return out;
  }

 private:
  // Returns void so that ASSERT_EQ can leave early, before packets[1] is read. That ends only this
  // helper: the caller goes on with its profile unchanged.
  static void ExpectProfileFollows(const std::vector<WirePacket>& packets, bool success,
                                   pv::S2CUpdatePlayerInfo* profile) {
    if (!success) {
      EXPECT_EQ(packets.size(), 1u) << "a refusal carries no profile";
      return;
    }
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[1].msgid, 0xFE00);
    pv::S2CUpdatePlayerInfo p;
    EXPECT_TRUE(DecodePacket(packets[1], &p));
    if (profile) *profile = p;
  }

  WireClient m_client;
  std::string m_extra;
  // Mutable because Ask is const yet stores the refusal, so a peer must not be shared between
  // threads without a lock.
  mutable std::optional<std::string> m_refusal;
};

}  // namespace ferrox::account::testing
