/*
 * Gathers the message headers and walks their request and response types at compile time, one call
 * for each pair. The caller's functor gets the two types as template arguments and no objects, so
 * it works from static members such as kId or creates envelopes itself. A pair left out of the
 * list still compiles but stays unknown to every such walk.
 */
#pragma once
// Every request and response envelope of the catalogue.

#include "client/net/messages/account_messages.h"
#include "client/net/messages/friend_messages.h"
#include "client/net/messages/rank_messages.h"

namespace ferrox {

/// Calls f.template operator()<Request, Response>() for each of the 25 ids, in table order.
template <class F>
void ForEachMessagePair(F&& f) {
  // The word template is needed because F is a template parameter; without it the < would be read
  // as less-than. For this line Request::kId and Response::kId are both 0xFF01.
  f.template operator()<C2SAccountLoginRequest, S2CAccountLoginResponse>();
  f.template operator()<C2SDetectedRequest, S2CDetectedResponse>();
  f.template operator()<C2SOtherKickRequest, S2COtherKickResultResponse>();
  f.template operator()<C2SGetCdkeyPackagesRequest, S2CGetCdkeyPackagesResponse>();
  f.template operator()<C2SGuideCompleteRequest, S2CGuideCompleteResponse>();
  f.template operator()<C2SGameVersionRequest, S2CGameVersionResultResponse>();
  f.template operator()<C2SRegisterAccountRequest, S2CRegisterAccountResponse>();
  f.template operator()<C2SGetPlayerInfoRequest, S2CUpdatePlayerInfoResponse>();
  f.template operator()<C2SNotifyServerResetRequest, S2CNotifyServerResetResponse>();
  f.template operator()<C2SSessionLoginRequest, S2CSessionLoginResponse>();
  f.template operator()<C2SNickRegisterRequest, S2CNickRegisterResponse>();
  f.template operator()<C2SCacheSessionRequest, S2CCacheSessionResponse>();
  // These three pairs come from rank_messages.h, between the twelve account pairs and the ten
  // friend pairs.
  f.template operator()<C2SGameResultInfoRequest, S2CGameResultInfoResultResponse>();
  f.template operator()<C2SRankListInfoRequest, S2CRankListResultResponse>();
  f.template operator()<C2CRankIdInfoRequest, S2CRankIdInfoResultResponse>();
  // From here the ids rise by one per line, 0x0F03 to 0x0F0C.
  f.template operator()<C2SFRXFreindListInfoRequest, S2CFRXFreindListResultResponse>();
  f.template operator()<C2SFRXAddFriendInfoRequest, S2CFRXAddFriendResultResponse>();
  f.template operator()<C2SFRXRemoveFriendInfoRequest, S2CFRXRemoveFriendResultResponse>();
  f.template operator()<C2SFRXAgreeFriendInfoRequest, S2CFRXAgreeFriendResultResponse>();
  f.template operator()<C2SFRXGetFriendAplyListInfoRequest, S2CFRXgetFriendAplyListResultResponse>();
  f.template operator()<C2SFRXRefuseFriendInfoRequest, S2CFRXRefuseFriendResultResponse>();
  f.template operator()<C2SFRXFriendChatInfoRequest, S2CFRXFriendChatInfoResponse>();
  f.template operator()<C2SFRXReadMailInfoRequest, S2CFRXReadMailResultResponse>();
  f.template operator()<C2SFRXInvateFriendGameRequest, S2CFRXInvateFriendGameResultResponse>();
  f.template operator()<C2SFRXRemoveMailInfoRequest, S2CFRXRemoveMailInfoResponse>();
}

}  // namespace ferrox
