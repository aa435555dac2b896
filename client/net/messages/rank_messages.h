/*
 * Defines three request and response message pairs for match results and the kill ranking. A
 * request wraps the protocol message to encode, and the response with the same kId wraps the
 * answer. NetMgr::RegisterProtocol indexes its table by the response's kId, so an id must be below
 * FuncNum and belong to one response class.
 */
#pragma once
// Match results and the kill ranking (0x0F00-0x0F02).
// Each request sets its id; each response posts itself under "Enum_" + its message name.

#include "account/rank.pb.h"
#include "client/net/request_base.h"
#include "client/net/response_base.h"

namespace ferrox {

class C2SGameResultInfoRequest : public RequestBase<ProtocolVo::C2SGameResultInfo> {
 public:
  static constexpr std::uint16_t kId = 0x0F00;
  C2SGameResultInfoRequest() : RequestBase(kId, "C2SGameResultInfoRequest") {}
};

class S2CGameResultInfoResultResponse : public ResponseBase<ProtocolVo::S2CGameResultInfoResult> {
 public:
  static constexpr std::uint16_t kId = 0x0F00;
  S2CGameResultInfoResultResponse() : ResponseBase(kId, "S2CGameResultInfoResultResponse") {}

 protected:
  // Decode leads here while NetMgr::OnRecv holds m_lock with requestNo already set, so slow work
  // added here would hold up decoding for other connections.
  void OnMsgProcessed() override { PostSelf(); }
};

class C2SRankListInfoRequest : public RequestBase<ProtocolVo::C2SRankListInfo> {
 public:
  static constexpr std::uint16_t kId = 0x0F01;
  C2SRankListInfoRequest() : RequestBase(kId, "C2SRankListInfoRequest") {}
};

class S2CRankListResultResponse : public ResponseBase<ProtocolVo::S2CRankListResult> {
 public:
  static constexpr std::uint16_t kId = 0x0F01;
  S2CRankListResultResponse() : ResponseBase(kId, "S2CRankListResultResponse") {}

 protected:
  void OnMsgProcessed() override { PostSelf(); }
};

// The prefix differs from the other requests, but the shared id 0x0F02 still pairs it with
// S2CRankIdInfoResultResponse.
class C2CRankIdInfoRequest : public RequestBase<ProtocolVo::C2CRankIdInfo> {
 public:
  static constexpr std::uint16_t kId = 0x0F02;
  C2CRankIdInfoRequest() : RequestBase(kId, "C2CRankIdInfoRequest") {}
};

class S2CRankIdInfoResultResponse : public ResponseBase<ProtocolVo::S2CRankIdInfoResult> {
 public:
  static constexpr std::uint16_t kId = 0x0F02;
  S2CRankIdInfoResultResponse() : ResponseBase(kId, "S2CRankIdInfoResultResponse") {}

 protected:
  void OnMsgProcessed() override { PostSelf(); }
};

}  // namespace ferrox
