// Request and response envelopes: framing vectors, the 25 id/name pairs,
// and delivery of a decoded response through the main-thread queue.
#include <gtest/gtest.h>

#include "client/net/messages/all_messages.h"
#include "client/net/wire/catalogue.h"
#include "client/net/wire/pak_head.h"
#include "net_fixture.h"

namespace ferrox::test {
namespace {

// A failed encode gives an empty string after the recorded failure, so the caller's comparison
// fails too instead of reading an empty optional.
std::string HexOf(IRequest& req) {
  auto packet = req.Encode();
  EXPECT_TRUE(packet.has_value());
  return packet ? ToHex(packet->data(), packet->size()) : "";
}

// A packet is a 16-bit length that includes the 4 header bytes, a 16-bit message id, both
// little-endian, then the protobuf body. In 0800010F08011002 the length is 8, the id 0x0F01, and
// the body sets field 1 to 1 and field 2 to 2.
TEST(RequestBase, FramingVectors) {
  C2SDetectedRequest detected;
  C2SRankListInfoRequest rank;
  rank.data.set_userid(1);
  rank.data.set_page(2);
  C2SFRXAddFriendInfoRequest add;
  // 300 needs two varint bytes, AC 02: the low seven bits 0x2C with the continuation bit set, then
  // 2.
  add.data.set_selfid(300);
  add.data.set_friendid(5);
  C2SGameResultInfoRequest result;
  // Only the user id is set here, yet the expected body also carries fields 2 and 3 as explicit
  // zeros (1000 and 1800), which makes the packet 10 bytes long.
  result.data.set_userid(7);
  struct Case {
    IRequest* req;
    const char* packet;
  } cases[] = {
      {&detected, "040002FF"},
      {&rank, "0800010F08011002"},
      {&add, "0900040F08AC021005"},
      {&result, "0A00000F080710001800"},
  };
  for (const Case& c : cases) EXPECT_EQ(HexOf(*c.req), c.packet) << c.req->ClassName();
  // Encode also leaves the computed length in the request's own header: 4 header bytes plus 4 of
  // body.
  EXPECT_EQ(rank.header.len, 8);
  EXPECT_EQ(rank.header.msgid, 0x0F01);
}

TEST(RequestBase, BodyTooLargeForOnePacketIsNotEncoded) {
  C2SFRXFriendChatInfoRequest chat;
  // The length field has 16 bits, so a packet can't exceed 65535 bytes; 70000 characters must be
  // refused, not sent with a wrapped length.
  chat.data.set_message(std::string(70000, 'x'));
  EXPECT_FALSE(chat.Encode().has_value());
}

// Written out by hand, irregular spellings included, so a typo in the code shows.
struct PairCase {
  // Request and response share one id.
  std::uint16_t id;
  const char* request;
  const char* response;
  // The event name under which the decoded response is posted to its listeners.
  const char* key;
};
// One name can't be derived from the other: 0x0F02 pairs C2CRankIdInfoRequest with
// S2CRankIdInfoResultResponse. The rows must stand in the order in which ForEachMessagePair visits
// the pairs, because the test below walks both together.
const PairCase kPairs[] = {
    {0xFF01, "C2SAccountLoginRequest", "S2CAccountLoginResponse", "Enum_S2CAccountLogin"},
    {0xFF02, "C2SDetectedRequest", "S2CDetectedResponse", "Enum_S2CDetected"},
    {0xFF03, "C2SOtherKickRequest", "S2COtherKickResultResponse", "Enum_S2COtherKickResult"},
    {0xFF04, "C2SGetCdkeyPackagesRequest", "S2CGetCdkeyPackagesResponse", "Enum_S2CGetCdkeyPackages"},
    {0xFF05, "C2SGuideCompleteRequest", "S2CGuideCompleteResponse", "Enum_S2CGuideComplete"},
    {0xFF06, "C2SGameVersionRequest", "S2CGameVersionResultResponse", "Enum_S2CGameVersionResult"},
    {0xFF07, "C2SRegisterAccountRequest", "S2CRegisterAccountResponse", "Enum_S2CRegisterAccount"},
    {0xFE00, "C2SGetPlayerInfoRequest", "S2CUpdatePlayerInfoResponse", "Enum_S2CUpdatePlayerInfo"},
    {0xFE01, "C2SNotifyServerResetRequest", "S2CNotifyServerResetResponse", "Enum_S2CNotifyServerReset"},
    {0xFD01, "C2SSessionLoginRequest", "S2CSessionLoginResponse", "Enum_S2CSessionLogin"},
    {0xFD02, "C2SNickRegisterRequest", "S2CNickRegisterResponse", "Enum_S2CNickRegister"},
    {0xFD03, "C2SCacheSessionRequest", "S2CCacheSessionResponse", "Enum_S2CCacheSession"},
    {0x0F00, "C2SGameResultInfoRequest", "S2CGameResultInfoResultResponse", "Enum_S2CGameResultInfoResult"},
    {0x0F01, "C2SRankListInfoRequest", "S2CRankListResultResponse", "Enum_S2CRankListResult"},
    {0x0F02, "C2CRankIdInfoRequest", "S2CRankIdInfoResultResponse", "Enum_S2CRankIdInfoResult"},
    {0x0F03, "C2SFRXFreindListInfoRequest", "S2CFRXFreindListResultResponse", "Enum_S2CFRXFreindListResult"},
    {0x0F04, "C2SFRXAddFriendInfoRequest", "S2CFRXAddFriendResultResponse", "Enum_S2CFRXAddFriendResult"},
    {0x0F05, "C2SFRXRemoveFriendInfoRequest", "S2CFRXRemoveFriendResultResponse", "Enum_S2CFRXRemoveFriendResult"},
    {0x0F06, "C2SFRXAgreeFriendInfoRequest", "S2CFRXAgreeFriendResultResponse", "Enum_S2CFRXAgreeFriendResult"},
    {0x0F07, "C2SFRXGetFriendAplyListInfoRequest", "S2CFRXgetFriendAplyListResultResponse",
     "Enum_S2CFRXgetFriendAplyListResult"},
    {0x0F08, "C2SFRXRefuseFriendInfoRequest", "S2CFRXRefuseFriendResultResponse", "Enum_S2CFRXRefuseFriendResult"},
    {0x0F09, "C2SFRXFriendChatInfoRequest", "S2CFRXFriendChatInfoResponse", "Enum_S2CFRXFriendChatInfo"},
    {0x0F0A, "C2SFRXReadMailInfoRequest", "S2CFRXReadMailResultResponse", "Enum_S2CFRXReadMailResult"},
    {0x0F0B, "C2SFRXInvateFriendGameRequest", "S2CFRXInvateFriendGameResultResponse",
     "Enum_S2CFRXInvateFriendGameResult"},
    {0x0F0C, "C2SFRXRemoveMailInfoRequest", "S2CFRXRemoveMailInfoResponse", "Enum_S2CFRXRemoveMailInfo"},
};

TEST(Messages, EveryPairHasItsIdNamesAndEventKey) {
  std::size_t i = 0;
  // Called once per pair with the two classes as template arguments. A failing ASSERT leaves just
  // this call of the lambda, so the remaining pairs are still visited.
  ForEachMessagePair([&]<class Req, class Resp>() {
    ASSERT_LT(i, std::size(kPairs));
    const PairCase& c = kPairs[i++];
    Req req;
    auto resp = std::make_shared<Resp>();
    EXPECT_EQ(req.header.msgid, c.id) << c.request;
    EXPECT_EQ(resp->header.msgid, c.id) << c.response;
    EXPECT_EQ(req.ClassName(), c.request);
    EXPECT_EQ(resp->ClassName(), c.response);
    EXPECT_EQ(Resp::EventKey(), c.key);
    // Ties the names to the protobuf schema: the key is "Enum_" plus the response message's name,
    // and the next check does the same for the request class with "Request" appended.
    EXPECT_EQ("Enum_" + resp->Message().GetDescriptor()->name(), c.key);
    EXPECT_EQ(std::string(req.ClassName()), req.data.GetDescriptor()->name() + "Request");
    const wire::CatalogueEntry* entry = wire::FindById(c.id);
    ASSERT_NE(entry, nullptr) << c.request;
    // Equal descriptor pointers mean the catalogue and the envelope use the very same message
    // type, not just one of the same name.
    EXPECT_EQ(entry->request->GetDescriptor(), req.data.GetDescriptor()) << c.request;
    EXPECT_EQ(entry->response->GetDescriptor(), resp->data.GetDescriptor()) << c.response;
  });
  // Catches rows left over in the table; a pair too many already fails the bounds check inside the
  // lambda.
  EXPECT_EQ(i, std::size(kPairs));
}

TEST(Messages, ProtocolTableHoldsExactlyTheResponseClasses) {
  NetMgr mgr;
  int filled = 0;
  // The counter is wider than the 16-bit id it is cast to, so the loop can end even when the bound
  // lies one past the largest id.
  for (std::uint32_t id = 0; id < NetMgr::FuncNum; ++id) {
    if (auto factory = mgr.FactoryFor(static_cast<std::uint16_t>(id))) {
      ++filled;
      auto it = std::find_if(std::begin(kPairs), std::end(kPairs), [&](const PairCase& c) { return c.id == id; });
      ASSERT_NE(it, std::end(kPairs)) << id;
      EXPECT_EQ(factory()->ClassName(), it->response);
    }
  }
  // Each filled slot was found in the table and the table's 25 ids are distinct, so a count of 25
  // means that no response class is left out.
  EXPECT_EQ(filled, 25);
}

class ResponseDelivery : public NetFixture {};

TEST_F(ResponseDelivery, DecodePostsTheEnvelopeUnderItsKey) {
  Listen("Enum_S2CRankIdInfoResult");
  auto resp = std::make_shared<S2CRankIdInfoResultResponse>();
  // Length 6, id 0x0F02, then 08 09, which is field 1 with the value 9.
  std::vector<std::uint8_t> packet = {0x06, 0x00, 0x02, 0x0F, 0x08, 0x09};
  resp->Decode(packet, 6, 0x0F02);
  ASSERT_TRUE(m_events.empty());  // nothing runs before the frame
  PumpFrames(1);
  ASSERT_EQ(m_events.size(), 1u);
  // The listener gets the same object that was decoded, not a copy.
  EXPECT_EQ(m_events[0].response.get(), resp.get());
  // Wraps the response as an event argument and takes it out again by its concrete type, the way a
  // listener would.
  EXPECT_EQ(ResponseFrom<S2CRankIdInfoResultResponse>({engine::Value::FromShared<IResponse>(resp)})->data.rankid(), 9u);
}

TEST_F(ResponseDelivery, PacketShorterThanItsHeaderIsDeliveredEmpty) {
  Listen("Enum_S2CRankIdInfoResult");
  auto resp = std::make_shared<S2CRankIdInfoResultResponse>();
  // Two bytes can't hold the 4-byte header, so no body is parsed. The event is still posted, with
  // default fields, and the log names the packet's size and the class.
  resp->Decode({0x02, 0x00}, 2, 0x0F02);
  PumpFrames(1);
  ASSERT_EQ(m_events.size(), 1u);
  EXPECT_EQ(resp->data.rankid(), 0u);
  EXPECT_NE(LogSinceStart().find("Net--->packet of 2 bytes cannot hold a S2CRankIdInfoResultResponse"),
            std::string::npos);
}

}  // namespace
}  // namespace ferrox::test
