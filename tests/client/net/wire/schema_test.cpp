// The generated schemas against the protocol's message list, written out by
// hand (irregular spellings included) so that a wrong tag, type or field
// name in a .proto file shows here rather than at a peer.
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "client/net/wire/catalogue.h"

namespace ferrox::wire {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;

// "Message: tag name type, ..." ("-" for no fields). mailType and gameType
// carry their enumeration's numbers as uint32 (an unknown member is kept).
const char* const kSchema[] = {
    "C2SAccountLogin: 1 szAccounts string, 2 szPassWord string",
    "S2CAccountLogin: 1 bSuccess uint32, 2 szServerIP string, 3 wPort uint32, 4 nick string, 5 szSession string",
    "C2SDetected: -",
    "S2CDetected: -",
    "C2SOtherKick: -",
    "S2COtherKickResult: -",
    "C2SGetCdkeyPackages: 1 cdkey string",
    "S2CGetCdkeyPackages: 1 bSuccess uint32",
    "C2SGuideComplete: -",
    "S2CGuideComplete: -",
    "C2SGameVersion: 1 deviceId string",
    "S2CGameVersionResult: 1 MainVersion uint32, 2 SubVersion uint32, 3 bCheckSub bool",
    "C2SRegisterAccount: 1 szAccount string, 2 szPassword string, 3 serverid uint32, 4 third uint32",
    "S2CRegisterAccount: 1 bSuccess uint32, 2 szServerIP string, 3 wPort uint32, 4 szSession optional string",
    "C2SGetPlayerInfo: -",
    "S2CUpdatePlayerInfo: 1 exp uint32, 2 lv uint32, 3 nick string, 4 gender uint32, 5 uid uint32, 6 power uint32, "
    "7 mission uint32, 8 restoreCount uint32, 9 restoreDate uint32, 10 icon uint32, 11 powermax uint32, "
    "12 missioncd uint32, 13 goods10 uint32, 14 goods11 uint32, 15 powerex uint32, 16 starcount uint32, "
    "17 starmax uint32, 18 monsterstar uint32, 19 fightcd uint32, 20 heroboxExtend uint32, "
    "21 searchinglucky uint32, 22 killplayercount uint32, 23 wingamecount uint32, 24 totalgamecount uint32, "
    "25 loginCount uint32, 26 rankid uint32",
    "C2SNotifyServerReset: -",
    "S2CNotifyServerReset: -",
    "C2SSessionLogin: 1 session string, 2 uid uint32",
    "S2CSessionLogin: 1 result uint32",
    "C2SNickRegister: 1 nick string, 2 icon uint32, 3 gender uint32, 4 userid uint32",
    "S2CNickRegister: 1 result uint32",
    "C2SCacheSession: 1 session string, 2 uid uint32",
    "S2CCacheSession: 1 session string, 2 uid uint32",
    "C2SGameResultInfo: 1 userid uint32, 2 win uint32, 3 killcount uint32",
    "S2CGameResultInfoResult: 1 rankid uint32",
    "C2SRankListInfo: 1 userid uint32, 2 page uint32",
    "S2CRankListResult: 1 rankList repeated RankListUserInfo",
    "C2CRankIdInfo: 1 userid uint32",
    "S2CRankIdInfoResult: 1 rankid uint32",
    "C2SFRXFreindListInfo: 1 selfid uint32",
    "S2CFRXFreindListResult: 1 userList repeated proFRXOneFriendInfo",
    "C2SFRXAddFriendInfo: 1 selfid uint32, 2 friendid uint32",
    "S2CFRXAddFriendResult: -",
    "C2SFRXRemoveFriendInfo: 1 selfid uint32, 2 friendid uint32",
    "S2CFRXRemoveFriendResult: -",
    "C2SFRXAgreeFriendInfo: 1 aplyid uint32, 2 friendid uint32, 3 selfid uint32",
    "S2CFRXAgreeFriendResult: -",
    "C2SFRXGetFriendAplyListInfo: 1 selfid uint32",
    "S2CFRXgetFriendAplyListResult: 1 aplyList repeated proFRXAplyFriendInfo, "
    "2 agreeList repeated proFRXAplyFriendInfo, 3 refuseList repeated proFRXAplyFriendInfo, "
    "4 messageList repeated proFRXAplyFriendInfo, 5 invateList repeated proFRXAplyFriendInfo, "
    "6 removeFriend repeated proFRXAplyFriendInfo",
    "C2SFRXRefuseFriendInfo: 1 friendid uint32, 2 applyid uint32",
    "S2CFRXRefuseFriendResult: -",
    "C2SFRXFriendChatInfo: 1 selfid uint32, 2 friendid uint32, 3 message string",
    "S2CFRXFriendChatInfo: -",
    "C2SFRXReadMailInfo: 1 selfid uint32, 2 mailid uint32, 3 mailType uint32",
    "S2CFRXReadMailResult: -",
    "C2SFRXInvateFriendGame: 1 selfid uint32, 2 friendid uint32, 3 roomname string, 4 gameType uint32",
    "S2CFRXInvateFriendGameResult: -",
    "C2SFRXRemoveMailInfo: 1 selfid uint32, 2 mailid uint32, 3 mailType uint32",
    "S2CFRXRemoveMailInfo: -",
    "proFRXOneFriendInfo: 1 userid uint32, 2 nick string",
    "proFRXAplyFriendInfo: 1 userid uint32, 2 usernick string, 3 firendid uint32, 4 friendnick string, "
    "5 aplyid uint32, 6 createtime uint32, 7 message string, 8 mailType uint32, 9 isRead bool, 10 mailid uint32, "
    "11 gameType uint32",
    "RankListUserInfo: 1 RankID uint32, 2 nick string, 3 killcount uint32",
};

// The same line for a generated type; a singular field that is not required
// (one added later, which older peers do not send) says so.
std::string Describe(const Descriptor* d) {
  // Builds the text in exactly the form of a kSchema line, since the two are compared as strings.
  // The fourth field of S2CRegisterAccount, for example, becomes "4 szSession optional string".
  std::ostringstream out;
  out << d->name() << ": ";
  if (d->field_count() == 0) out << "-";
  // Fields come in the order the .proto file declares them, so a field declared out of the listed
  // order fails the comparison even if its tag is right.
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    if (i > 0) out << ", ";
    out << f->number() << " " << f->name() << " ";
    // Repeated has to be tested first: a repeated field is not required either and would otherwise
    // be described as optional.
    if (f->is_repeated()) {
      out << "repeated ";
    } else if (!f->is_required()) {
      out << "optional ";
    }
    // type_name() would say just "message" for a sub-message, so the record's own name is used. A
    // field declared with an enumeration type would print as "enum" and not match the uint32
    // listed for mailType and gameType.
    out << (f->type() == FieldDescriptor::TYPE_MESSAGE ? f->message_type()->name() : f->type_name());
  }
  return out.str();
}

TEST(Schema, EveryMessageHasTheListedTagsNamesAndTypes) {
  // Keyed by the short name, so a record used by several fields, such as proFRXAplyFriendInfo with
  // its six lists, is held once.
  std::map<std::string, const Descriptor*> types;
  for (const CatalogueEntry& e : Catalogue()) {
    for (const auto* m : {e.request, e.response}) {
      const Descriptor* d = m->GetDescriptor();
      EXPECT_EQ(d->file()->package(), "ProtocolVo") << d->name();
      // Describe relies on the difference between required and optional, and required fields exist
      // only in proto2.
      EXPECT_EQ(d->file()->syntax(), google::protobuf::FileDescriptor::SYNTAX_PROTO2) << d->name();
      types[d->name()] = d;
      for (int i = 0; i < d->field_count(); ++i) {
        // message_type() is null for a field that is not a sub-message. This goes one level down:
        // records inside a nested record would not be collected.
        if (const Descriptor* sub = d->field(i)->message_type()) types[sub->name()] = sub;
      }
    }
  }
  std::set<std::string> listed;
  for (const char* line : kSchema) {
    // Takes the characters before the colon: "C2SDetected: -" gives "C2SDetected".
    std::string name(line, std::string(line).find(':'));
    listed.insert(name);
    auto it = types.find(name);
    // Has to end the test on a miss, because the next line dereferences the iterator.
    ASSERT_NE(it, types.end()) << name << " is not in the catalogue";
    EXPECT_EQ(Describe(it->second), line);
  }
  // Every listed name was found above, so equal sizes mean the two sets are the same. A message
  // added to the catalogue without a line in kSchema fails here.
  EXPECT_EQ(listed.size(), types.size());  // 50 messages and the 3 nested records
  EXPECT_EQ(types.size(), 53u);
}

TEST(Schema, EnumerationsHaveTheListedMembers) {
  // Matched by position with kDescriptors below, so a new enumeration needs an entry at the same
  // place in both arrays.
  const char* const kEnums[] = {
      "FRXReadMailType: RM_None 0, RM_Generate 1, RM_Chat 2, RM_GM 3, RM_InvateGame 4, RM_ApplyFriend 5, "
      "RM_RefuseFriend 6, RM_AgreeFriend 7, RM_RemoveFriend 8",
      "FRXFriendGameType: Friend_Mail_None 0, Friend_SiDou 1, Friend_ZhanDiGongFang 2, Friend_GangTieHongLiu 3, "
      "Friend_ZhanDiDaJueZhan 4",
      "AccountLoginResult: AccountLoginResult_Success 1, AccountLoginResult_Failure 2",
      "RegisterResult: RegisterResult_Success 1, RegisterResult_Repeat 2, RegisterResult_Failure 3, "
      "RegisterResult_NameError 4",
      "NickRegisterResult: NickRegisterResult_Success 1, NickRegisterResult_Repeat 2, NickRegisterResult_Exist 3",
      "SessionLoginResult: SessionLoginResult_Success 1, SessionLoginResult_Failure 2",
      "GetCdkeyPackagesResult: GetCdkeyPackagesResult_Success 1, GetCdkeyPackagesResult_IsUsed 2, "
      "GetCdkeyPackagesResult_CdkeyError 3, GetCdkeyPackagesResult_Overdue 4",
      "GenderType: GenderType_Boy 1, GenderType_Gril 2",
  };
  // Named through their accessors: nothing else links enums.proto in.
  const google::protobuf::EnumDescriptor* const kDescriptors[] = {
      ProtocolVo::FRXReadMailType_descriptor(),        ProtocolVo::FRXFriendGameType_descriptor(),
      ProtocolVo::AccountLoginResult_descriptor(),     ProtocolVo::RegisterResult_descriptor(),
      ProtocolVo::NickRegisterResult_descriptor(),     ProtocolVo::SessionLoginResult_descriptor(),
      ProtocolVo::GetCdkeyPackagesResult_descriptor(), ProtocolVo::GenderType_descriptor(),
  };
  // Stops the build if one array grows without the other; the loop below indexes both with the
  // same `k`.
  static_assert(std::size(kEnums) == std::size(kDescriptors));
  for (std::size_t k = 0; k < std::size(kEnums); ++k) {
    const char* line = kEnums[k];
    std::string name(line, std::string(line).find(':'));
    const auto* e = kDescriptors[k];
    // Also catches two entries that were swapped in one of the arrays, before their members are
    // compared.
    EXPECT_EQ(e->full_name(), "ProtocolVo." + name);
    std::ostringstream out;
    out << name << ": ";
    // Members are written in declaration order with a comma before all but the first, to give the
    // same text as the listed line.
    for (int i = 0; i < e->value_count(); ++i)
      out << (i ? ", " : "") << e->value(i)->name() << " " << e->value(i)->number();
    EXPECT_EQ(out.str(), line);
  }
  // ProtocolEnum: "Enum_" + reply name = the reply's id, for all 25.
  const auto* ids = ProtocolVo::ProtocolEnum_descriptor();
  EXPECT_EQ(ids->value_count(), 25);
  // The 25 values are counted above; this ties each catalogue entry to one of them.
  // Enum_S2CUpdatePlayerInfo, for example, must have the number 0xFE00, the id under which the
  // catalogue lists that reply.
  for (const CatalogueEntry& entry : Catalogue()) {
    const auto* v = ids->FindValueByName("Enum_" + entry.response->GetDescriptor()->name());
    // Ends the test when the name is not found, since the next check reads the value through this
    // pointer.
    ASSERT_NE(v, nullptr) << entry.response->GetDescriptor()->name();
    EXPECT_EQ(v->number(), entry.id) << v->name();
  }
}

}  // namespace
}  // namespace ferrox::wire
