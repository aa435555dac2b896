/*
 * Checks the message codec against hand-written wire bytes and then by round trip over the whole
 * catalogue. Encoding writes scalar fields even when they were never set, but leaves out unset
 * strings and empty lists. Decoding takes fields in any order, tolerates missing and unknown ones,
 * and on failure leaves the message at zeros with an error naming its type. The last test covers
 * looking up catalogue entries by id and name.
 */
#include "client/net/wire/proto_codec.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "client/net/wire/catalogue.h"
#include "client/net/wire/pak_head.h"

namespace ferrox::wire {
namespace {

using google::protobuf::Message;

std::string EncodeHex(const Message& m) {
  std::string body, error;
  EXPECT_TRUE(EncodeMessage(m, &body, &error)) << error;
  // EncodedSize has to agree with the bytes really written, so every encode vector checks both.
  EXPECT_EQ(body.size(), EncodedSize(m));
  return ToHex(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
}

std::vector<std::uint8_t> Hex(const char* text) {
  std::vector<std::uint8_t> out;
  EXPECT_TRUE(FromHex(text, &out)) << text;
  return out;
}

// `build` is a factory rather than a message, so each message is created when the test runs and
// not while the static table is being initialised.
struct EncodeCase {
  const char* name;
  std::function<std::unique_ptr<Message>()> build;
  const char* body;
};

template <class T>
std::function<std::unique_ptr<Message>()> Make(std::function<void(T&)> fill) {
  // `fill` is captured by value because the returned function outlives this call.
  return [fill] {
    auto m = std::make_unique<T>();
    fill(*m);
    return m;
  };
}

// A field's key is its number * 8 plus its wire type: 08 is number 1 as a varint, 12 number 2 with
// a length. Varints carry 7 bits a byte, low bits first, so 300 is AC 02: 44 + 2 * 128.
const EncodeCase kEncodeCases[] = {
    {"no fields", Make<ProtocolVo::C2SDetected>([](auto&) {}), ""},
    {"rank list page", Make<ProtocolVo::C2SRankListInfo>([](auto& m) {
       m.set_userid(1);
       m.set_page(2);
     }),
     "08011002"},
    {"two-byte varint", Make<ProtocolVo::C2SFRXAddFriendInfo>([](auto& m) {
       m.set_selfid(300);
       m.set_friendid(5);
     }),
     "08AC021005"},
    {"zeros are written", Make<ProtocolVo::C2SGameResultInfo>([](auto& m) { m.set_userid(7); }), "080710001800"},
    {"nothing set still writes scalars", Make<ProtocolVo::C2SGameResultInfo>([](auto&) {}), "080010001800"},
    {"unset strings are skipped", Make<ProtocolVo::C2SAccountLogin>([](auto&) {}), ""},
    {"empty string is written", Make<ProtocolVo::C2SAccountLogin>([](auto& m) { m.set_szaccounts(""); }), "0A00"},
    {"strings", Make<ProtocolVo::C2SAccountLogin>([](auto& m) {
       // Set in reverse on purpose: the bytes follow tag order, not the order of the setter calls.
       m.set_szpassword("cd");
       m.set_szaccounts("ab");
     }),
     "0A026162"
     "12026364"},
    {"bool", Make<ProtocolVo::S2CGameVersionResult>([](auto& m) {
       m.set_bchecksub(true);
       m.set_mainversion(3);
     }),
     "080310001801"},
    {"string between scalars", Make<ProtocolVo::C2SNickRegister>([](auto& m) {
       m.set_userid(9);
       m.set_nick("n");
     }),
     "0A016E"
     "1000"
     "1800"
     "2009"},
    {"out-of-member enum value kept", Make<ProtocolVo::C2SFRXReadMailInfo>([](auto& m) { m.set_mailtype(99); }),
     "08001000"
     "1863"},
    {"list of sub-messages in order", Make<ProtocolVo::S2CRankListResult>([](auto& m) {
       // The first entry is 7 bytes: RankID 1, nick "x", and a killcount of 0 that was never set.
       // The second is 4 bytes: its unset nick is skipped while its RankID is still written as 0.
       // The scalar rule thus holds inside list entries too.
       auto* a = m.add_ranklist();
       a->set_rankid(1);
       a->set_nick("x");
       m.add_ranklist()->set_killcount(2);
     }),
     "0A07"
     "0801"
     "1201"
     "78"
     "1800"
     "0A04"
     "0800"
     "1802"},
    {"empty list writes nothing", Make<ProtocolVo::S2CFRXFreindListResult>([](auto&) {}), ""},
};

TEST(ProtoCodec, EncodeVectors) {
  for (const EncodeCase& c : kEncodeCases) {
    auto m = c.build();
    EXPECT_EQ(EncodeHex(*m), c.body) << c.name;
  }
}

TEST(ProtoCodec, EncodeAppendsAfterExistingBytes) {
  ProtocolVo::C2SRankListInfo m;
  m.set_userid(1);
  std::string out = "xy", error;
  ASSERT_TRUE(EncodeMessage(m, &out, &error));
  // The expected text ends in a zero byte, so its length of 6 is given; a plain literal would stop
  // before it.
  EXPECT_EQ(out, std::string("xy\x08\x01\x10\x00", 6));
}

TEST(ProtoCodec, DecodeAplyListKeepsEachList) {
  // Two aplyList entries (tag 1) and one messageList entry (tag 4).
  auto b =
      Hex("0A020801"
          "0A020802"
          "2204"
          "3A026869");
  ProtocolVo::S2CFRXgetFriendAplyListResult m;
  std::string error;
  // The entries carry only one field each, though SchemaTest's listing makes the rest required.
  // Decoding must accept such partial messages.
  ASSERT_TRUE(DecodeMessage(b.data(), b.size(), &m, &error)) << error;
  EXPECT_EQ(m.aplylist_size(), 2);
  EXPECT_EQ(m.agreelist_size(), 0);
  EXPECT_EQ(m.refuselist_size(), 0);
  EXPECT_EQ(m.messagelist_size(), 1);
  EXPECT_EQ(m.invatelist_size(), 0);
  EXPECT_EQ(m.removefriend_size(), 0);
  EXPECT_EQ(m.aplylist(1).userid(), 2u);
  EXPECT_EQ(m.messagelist(0).message(), "hi");
}

// 4063 is tag 8 with value 99. In the unknown-tags case, A006 is tag 100 as a varint and F207 is
// tag 126 with a length, so both wire types have to be skipped correctly for userid to be read
// from between them.
TEST(ProtoCodec, DecodeTable) {
  struct Case {
    const char* name;
    const char* body;
    std::function<void(const ProtocolVo::proFRXAplyFriendInfo&)> check;
  } cases[] = {
      {"empty body reads zeros", "",
       [](auto& m) {
         EXPECT_EQ(m.userid(), 0u);
         EXPECT_EQ(m.usernick(), "");
         EXPECT_FALSE(m.isread());
         EXPECT_EQ(m.gametype(), 0u);
       }},
      {"missing isRead is false",
       "0805"
       "5007",
       [](auto& m) {
         EXPECT_EQ(m.userid(), 5u);
         EXPECT_EQ(m.mailid(), 7u);
         EXPECT_FALSE(m.isread());
       }},
      {"unknown tags skipped",
       "A00601"
       "0805"
       "F2070161",
       [](auto& m) { EXPECT_EQ(m.userid(), 5u); }},
      {"mail type outside the members kept", "4063", [](auto& m) { EXPECT_EQ(m.mailtype(), 99u); }},
      {"fields in any order",
       "5001"
       "0803",
       [](auto& m) {
         EXPECT_EQ(m.userid(), 3u);
         EXPECT_EQ(m.mailid(), 1u);
       }},
  };
  for (const Case& c : cases) {
    auto b = Hex(c.body);
    ProtocolVo::proFRXAplyFriendInfo m;
    std::string error;
    ASSERT_TRUE(DecodeMessage(b.data(), b.size(), &m, &error)) << c.name << ": " << error;
    c.check(m);
  }
}

TEST(ProtoCodec, UndecodableBodyFailsAndLeavesZeros) {
  // In turn: a varint longer than ten bytes, a string that claims 5 bytes but has 3, a key with
  // wire type 7, which does not exist, and a key with no value after it.
  for (const char* bad : {"FFFFFFFFFFFFFFFFFFFF01", "0A05616263", "0F", "08"}) {
    auto b = Hex(bad);
    ProtocolVo::S2CAccountLogin m;
    // Set beforehand so that the zero checked below proves the failed decode cleared the message.
    m.set_bsuccess(1);
    std::string error;
    EXPECT_FALSE(DecodeMessage(b.data(), b.size(), &m, &error)) << bad;
    EXPECT_NE(error.find("ProtocolVo.S2CAccountLogin"), std::string::npos);
    EXPECT_EQ(m.bsuccess(), 0u) << bad;
  }
}

TEST(ProtoCodec, EveryCatalogueTypeRoundTripsAndWritesAllScalars) {
  for (const CatalogueEntry& e : Catalogue()) {
    for (const Message* proto : {e.request, e.response}) {
      // The catalogue holds prototypes; New() gives an empty message of the same type, which the
      // unique_ptr then owns.
      std::unique_ptr<Message> m(proto->New());
      std::string body, error;
      ASSERT_TRUE(EncodeMessage(*m, &body, &error)) << error;
      // Each non-string, non-list field costs its tag (two bytes from tag 16) and a zero byte.
      std::size_t expected = 0;
      for (int i = 0; i < m->GetDescriptor()->field_count(); ++i) {
        auto* f = m->GetDescriptor()->field(i);
        // Strings are unset and lists empty in a new message, so neither adds any bytes.
        if (!f->is_repeated() && f->cpp_type() != google::protobuf::FieldDescriptor::CPPTYPE_STRING) {
          expected += (f->number() < 16 ? 1 : 2) + 1;
        }
      }
      EXPECT_EQ(body.size(), expected) << m->GetTypeName();
      std::unique_ptr<Message> back(proto->New());
      ASSERT_TRUE(DecodeMessage(reinterpret_cast<const std::uint8_t*>(body.data()), body.size(), back.get(), &error));
      std::string again;
      ASSERT_TRUE(EncodeMessage(*back, &again, &error));
      // Equal bytes also show that decoding did not mark a string as set: it would then be written
      // as an empty one and lengthen the body.
      EXPECT_EQ(again, body) << m->GetTypeName();
    }
  }
}

TEST(ProtoCodec, ConcurrentFirstUseOfATypeIsSafe) {
  std::vector<std::thread> threads;
  std::vector<std::string> out(8);
  for (int t = 0; t < 8; ++t) {
    // Each thread writes only its own element of `out`, which never changes size, so no lock is
    // needed. `t` is captured by value because the loop goes on changing it.
    threads.emplace_back([&, t] {
      ProtocolVo::S2CUpdatePlayerInfo m;
      m.set_uid(static_cast<std::uint32_t>(t));
      std::string error;
      EncodeMessage(m, &out[t], &error);
    });
  }
  // Joining comes first: the results may be read only after the writers have ended, and destroying
  // a joinable thread would terminate the process.
  for (auto& th : threads) th.join();
  // 25 numbers at zero except uid (one byte either way); tags 16-26 take two bytes; nick unset.
  for (int t = 0; t < 8; ++t) EXPECT_EQ(out[t].size(), 25u * 2 + 11u) << t;
}

TEST(Catalogue, LooksUpByIdAndName) {
  EXPECT_EQ(Catalogue().size(), 25u);
  const CatalogueEntry* e = FindById(0x0F07);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->request->GetDescriptor()->name(), "C2SFRXGetFriendAplyListInfo");
  EXPECT_EQ(e->response->GetDescriptor()->name(), "S2CFRXgetFriendAplyListResult");
  bool isRequest = false;
  // Both the bare name and the package-qualified one are found. `isRequest` tells which side of
  // the entry matched and may be left out, as the last lookup does.
  EXPECT_EQ(FindByMessageName("C2CRankIdInfo", &isRequest)->id, 0x0F02);
  EXPECT_TRUE(isRequest);
  EXPECT_EQ(FindByMessageName("ProtocolVo.S2CUpdatePlayerInfo", &isRequest)->id, 0xFE00);
  EXPECT_FALSE(isRequest);
  EXPECT_EQ(FindById(0x1234), nullptr);
  EXPECT_EQ(FindByMessageName("S2CNothing"), nullptr);
}

}  // namespace
}  // namespace ferrox::wire
