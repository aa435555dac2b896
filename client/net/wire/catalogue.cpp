/*
 * Pairs each 16-bit message id with a request and a reply prototype, and finds a pair by id or by
 * message name. The prototypes are protobuf default instances, meant for reading descriptors or
 * creating fresh messages with New(), not for filling in. The table is built on the first call to
 * Catalogue and lasts for the rest of the program, so spans and pointers into it may be kept. Both
 * lookups scan from the top and return null when nothing matches.
 */
#include "client/net/wire/catalogue.h"

#include <array>

namespace ferrox::wire {

// The array size must equal the number of rows: a surplus row does not compile, and a missing one
// leaves an empty entry whose message pointers the lookups would follow. A reply's name cannot be
// derived from its request's, as 0xFE00 shows with C2SGetPlayerInfo and S2CUpdatePlayerInfo, so
// each pair is written out.
std::span<const CatalogueEntry> Catalogue() {
  static const std::array<CatalogueEntry, 25> kEntries{{
      {0xFF01, &ProtocolVo::C2SAccountLogin::default_instance(), &ProtocolVo::S2CAccountLogin::default_instance()},
      {0xFF02, &ProtocolVo::C2SDetected::default_instance(), &ProtocolVo::S2CDetected::default_instance()},
      {0xFF03, &ProtocolVo::C2SOtherKick::default_instance(), &ProtocolVo::S2COtherKickResult::default_instance()},
      {0xFF04, &ProtocolVo::C2SGetCdkeyPackages::default_instance(),
       &ProtocolVo::S2CGetCdkeyPackages::default_instance()},
      {0xFF05, &ProtocolVo::C2SGuideComplete::default_instance(), &ProtocolVo::S2CGuideComplete::default_instance()},
      {0xFF06, &ProtocolVo::C2SGameVersion::default_instance(), &ProtocolVo::S2CGameVersionResult::default_instance()},
      {0xFF07, &ProtocolVo::C2SRegisterAccount::default_instance(),
       &ProtocolVo::S2CRegisterAccount::default_instance()},
      {0xFE00, &ProtocolVo::C2SGetPlayerInfo::default_instance(), &ProtocolVo::S2CUpdatePlayerInfo::default_instance()},
      {0xFE01, &ProtocolVo::C2SNotifyServerReset::default_instance(),
       &ProtocolVo::S2CNotifyServerReset::default_instance()},
      {0xFD01, &ProtocolVo::C2SSessionLogin::default_instance(), &ProtocolVo::S2CSessionLogin::default_instance()},
      {0xFD02, &ProtocolVo::C2SNickRegister::default_instance(), &ProtocolVo::S2CNickRegister::default_instance()},
      {0xFD03, &ProtocolVo::C2SCacheSession::default_instance(), &ProtocolVo::S2CCacheSession::default_instance()},
      {0x0F00, &ProtocolVo::C2SGameResultInfo::default_instance(),
       &ProtocolVo::S2CGameResultInfoResult::default_instance()},
      {0x0F01, &ProtocolVo::C2SRankListInfo::default_instance(), &ProtocolVo::S2CRankListResult::default_instance()},
      {0x0F02, &ProtocolVo::C2CRankIdInfo::default_instance(), &ProtocolVo::S2CRankIdInfoResult::default_instance()},
      {0x0F03, &ProtocolVo::C2SFRXFreindListInfo::default_instance(),
       &ProtocolVo::S2CFRXFreindListResult::default_instance()},
      {0x0F04, &ProtocolVo::C2SFRXAddFriendInfo::default_instance(),
       &ProtocolVo::S2CFRXAddFriendResult::default_instance()},
      {0x0F05, &ProtocolVo::C2SFRXRemoveFriendInfo::default_instance(),
       &ProtocolVo::S2CFRXRemoveFriendResult::default_instance()},
      {0x0F06, &ProtocolVo::C2SFRXAgreeFriendInfo::default_instance(),
       &ProtocolVo::S2CFRXAgreeFriendResult::default_instance()},
      {0x0F07, &ProtocolVo::C2SFRXGetFriendAplyListInfo::default_instance(),
       &ProtocolVo::S2CFRXgetFriendAplyListResult::default_instance()},
      {0x0F08, &ProtocolVo::C2SFRXRefuseFriendInfo::default_instance(),
       &ProtocolVo::S2CFRXRefuseFriendResult::default_instance()},
      {0x0F09, &ProtocolVo::C2SFRXFriendChatInfo::default_instance(),
       &ProtocolVo::S2CFRXFriendChatInfo::default_instance()},
      {0x0F0A, &ProtocolVo::C2SFRXReadMailInfo::default_instance(),
       &ProtocolVo::S2CFRXReadMailResult::default_instance()},
      {0x0F0B, &ProtocolVo::C2SFRXInvateFriendGame::default_instance(),
       &ProtocolVo::S2CFRXInvateFriendGameResult::default_instance()},
      {0x0F0C, &ProtocolVo::C2SFRXRemoveMailInfo::default_instance(),
       &ProtocolVo::S2CFRXRemoveMailInfo::default_instance()},
  }};
  return kEntries;
}

// One id stands for both directions, so the caller has to know whether it wants the request or the
// reply of the entry.
const CatalogueEntry* FindById(std::uint16_t id) {
  for (const CatalogueEntry& e : Catalogue()) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

// The match is exact, case included, with or without the package prefix.
// "ProtocolVo.S2CRankListResult" loses its first 11 characters and matches the reply side of
// 0x0F01, setting isRequest to false. isRequest may be null, and it is left untouched when nothing
// is found.
const CatalogueEntry* FindByMessageName(std::string_view name, bool* isRequest) {
  constexpr std::string_view kPackage = "ProtocolVo.";
  // On a name shorter than the prefix substr just returns the whole name, so the comparison fails
  // without throwing.
  if (name.substr(0, kPackage.size()) == kPackage) name.remove_prefix(kPackage.size());
  for (const CatalogueEntry& e : Catalogue()) {
    for (bool req : {true, false}) {
      const google::protobuf::Message* m = req ? e.request : e.response;
      if (m->GetDescriptor()->name() == name) {
        if (isRequest) *isRequest = req;
        return &e;
      }
    }
  }
  return nullptr;
}

}  // namespace ferrox::wire
