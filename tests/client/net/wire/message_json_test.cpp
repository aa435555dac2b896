/*
 * Converts protobuf messages to JSON and back and compares the results. Output tests fill a
 * message through its setters and compare the printed text exactly, so key order counts. Input
 * tests parse a JSON text, hand it to MessageFromJson and then read either the message's accessors
 * or the error string, which has to name the offending field.
 */
#include "client/net/wire/message_json.h"

#include <gtest/gtest.h>

#include "client/net/wire/catalogue.h"

namespace ferrox::wire {
namespace {

TEST(MessageJson, PrintsEveryFieldInTagOrderWithZeros) {
  ProtocolVo::S2CAccountLogin m;
  m.set_nick("n");
  // nick is printed fourth, after wPort, which is its tag order; a JSON object that sorts its keys
  // would fail this comparison.
  EXPECT_EQ(MessageToJson(m).dump(), R"({"bSuccess":0,"szServerIP":"","wPort":0,"nick":"n","szSession":""})");
  ProtocolVo::S2CRankListResult r;
  r.add_ranklist()->set_killcount(4);
  EXPECT_EQ(MessageToJson(r).dump(), R"({"rankList":[{"RankID":0,"nick":"","killcount":4}]})");
  EXPECT_EQ(MessageToJson(ProtocolVo::S2CDetected()).dump(), "{}");
}

TEST(MessageJson, BytesThatAreNotUtf8PrintAsReplacement) {
  ProtocolVo::proFRXOneFriendInfo m;
  // The literal is split because a hex escape takes every hex digit that follows, and "b" is one.
  m.set_nick(
      std::string("a\x90"
                  "b"));
  // 0x90 is a continuation byte with no lead byte, so it becomes U+FFFD, the bytes EF BF BD, and
  // the text around it survives.
  EXPECT_EQ(JsonLine(MessageToJson(m)),
            "{\"userid\":0,\"nick\":\"a\xEF\xBF\xBD"
            "b\"}");
}

TEST(MessageJson, ReadsCatalogueNames) {
  ProtocolVo::C2SFRXInvateFriendGame m;
  std::string error;
  ASSERT_TRUE(MessageFromJson(nlohmann::json::parse(R"({"selfid":1,"roomname":"r","gameType":3})"), &m, &error))
      << error;
  EXPECT_EQ(m.selfid(), 1u);
  EXPECT_EQ(m.roomname(), "r");
  EXPECT_EQ(m.gametype(), 3u);
  ProtocolVo::S2CGameVersionResult v;
  ASSERT_TRUE(MessageFromJson(nlohmann::json::parse(R"({"bCheckSub":true})"), &v, &error));
  EXPECT_TRUE(v.bchecksub());
  ProtocolVo::S2CFRXgetFriendAplyListResult l;
  // Each array element fills one list entry and may leave fields out. The number 1 is accepted for
  // the bool isRead, just as true is for bCheckSub above.
  ASSERT_TRUE(MessageFromJson(nlohmann::json::parse(R"({"aplyList":[{"userid":2},{"isRead":1}]})"), &l, &error));
  ASSERT_EQ(l.aplylist_size(), 2);
  EXPECT_TRUE(l.aplylist(1).isread());
  // Integers as decimal strings, as protobuf's JSON mapping allows.
  ProtocolVo::C2SRankListInfo rank;
  ASSERT_TRUE(MessageFromJson(nlohmann::json::parse(R"({"userid":"4294967295","page":"0"})"), &rank, &error)) << error;
  EXPECT_EQ(rank.userid(), 4294967295u);
  EXPECT_EQ(rank.page(), 0u);
}

TEST(MessageJson, RejectsBadInputWithTheFieldName) {
  // 4294967296 is one more than a uint32 holds. Strings must be decimal digits throughout, so
  // "7x", "-7" and the empty string fail. Field names are case-sensitive, which makes UserId
  // unknown.
  struct Case {
    const char* json;
    const char* expect;
  } cases[] = {
      {R"({"userid":-1})", "field 'userid'"},   {R"({"userid":4294967296})", "field 'userid'"},
      {R"({"userid":"7x"})", "field 'userid'"}, {R"({"userid":"-7"})", "field 'userid'"},
      {R"({"userid":""})", "field 'userid'"},   {R"({"UserId":7})", "no field 'UserId'"},
      {R"([1])", "expected a JSON object"},
  };
  for (const Case& c : cases) {
    ProtocolVo::C2CRankIdInfo m;
    std::string error;
    EXPECT_FALSE(MessageFromJson(nlohmann::json::parse(c.json), &m, &error)) << c.json;
    EXPECT_NE(error.find(c.expect), std::string::npos) << c.json << " -> " << error;
  }
}

}  // namespace
}  // namespace ferrox::wire
