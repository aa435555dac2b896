/*
 * Binds each account message to an envelope class, C2S for sending and S2C for receiving, by
 * giving RequestBase or ResponseBase a generated ProtocolVo type, a 16-bit id and a class name.
 * The classes add no state of their own; framing and decoding are inherited. A caller fills a
 * request's Message() and Encode frames it. A packet coming in goes through the Decode of a
 * response, which ends in OnMsgProcessed and from there in PostSelf, where listeners take over.
 */
#pragma once
// Login, version, registration, profile, session and nickname messages (0xFFxx, 0xFExx, 0xFDxx).
// Each request sets its id; each response posts itself under "Enum_" + its message name.

#include "account/account.pb.h"
#include "client/net/request_base.h"
#include "client/net/response_base.h"

namespace ferrox {

class C2SAccountLoginRequest : public RequestBase<ProtocolVo::C2SAccountLogin> {
 public:
  // Static, so it can be read from the type without an object, and usable in the constructor
  // before any part of the object exists.
  static constexpr std::uint16_t kId = 0xFF01;
  // The string repeats the class name by hand. ClassName() is meant to return that name, so a
  // renamed class needs its string changed as well.
  C2SAccountLoginRequest() : RequestBase(kId, "C2SAccountLoginRequest") {}
};

class S2CAccountLoginResponse : public ResponseBase<ProtocolVo::S2CAccountLogin> {
 public:
  // The same number as the request. An id therefore names a pair, and only the direction of travel
  // tells which of the two classes a packet belongs to.
  static constexpr std::uint16_t kId = 0xFF01;
  S2CAccountLoginResponse() : ResponseBase(kId, "S2CAccountLoginResponse") {}

 protected:
  // Decode calls this after a failure too, so listeners can receive a response whose fields are
  // all zero. Being notified is not by itself proof of a good answer.
  void OnMsgProcessed() override { PostSelf(); }
};

class C2SDetectedRequest : public RequestBase<ProtocolVo::C2SDetected> {
 public:
  static constexpr std::uint16_t kId = 0xFF02;
  C2SDetectedRequest() : RequestBase(kId, "C2SDetectedRequest") {}
};

class S2CDetectedResponse : public ResponseBase<ProtocolVo::S2CDetected> {
 public:
  static constexpr std::uint16_t kId = 0xFF02;
  S2CDetectedResponse() : ResponseBase(kId, "S2CDetectedResponse") {}

 protected:
  void OnMsgProcessed() override { PostSelf(); }
};

class C2SOtherKickRequest : public RequestBase<ProtocolVo::C2SOtherKick> {
 public:
  static constexpr std::uint16_t kId = 0xFF03;
  C2SOtherKickRequest() : RequestBase(kId, "C2SOtherKickRequest") {}
};

// The names of a pair need not mirror each other: this one answers C2SOtherKickRequest. Match the
// two by kId, not by swapping the prefix.
class S2COtherKickResultResponse : public ResponseBase<ProtocolVo::S2COtherKickResult> {
 public:
  static constexpr std::uint16_t kId = 0xFF03;
  S2COtherKickResultResponse() : ResponseBase(kId, "S2COtherKickResultResponse") {}

 protected:
  void OnMsgProcessed() override { PostSelf(); }
};

class C2SGetCdkeyPackagesRequest : public RequestBase<ProtocolVo::C2SGetCdkeyPackages> {
 public:
  static constexpr std::uint16_t kId = 0xFF04;
  C2SGetCdkeyPackagesRequest() : RequestBase(kId, "C2SGetCdkeyPackagesRequest") {}
};

class S2CGetCdkeyPackagesResponse : public ResponseBase<ProtocolVo::S2CGetCdkeyPackages> {
 public:
  static constexpr std::uint16_t kId = 0xFF04;
  S2CGetCdkeyPackagesResponse() : ResponseBase(kId, "S2CGetCdkeyPackagesResponse") {}

 protected:
  void OnMsgProcessed() override { PostSelf(); }
};

class C2SGuideCompleteRequest : public RequestBase<ProtocolVo::C2SGuideComplete> {
 public:
  static constexpr std::uint16_t kId = 0xFF05;
  C2SGuideCompleteRequest() : RequestBase(kId, "C2SGuideCompleteRequest") {}
};

class S2CGuideCompleteResponse : public ResponseBase<ProtocolVo::S2CGuideComplete> {
 public:
  static constexpr std::uint16_t kId = 0xFF05;
  S2CGuideCompleteResponse() : ResponseBase(kId, "S2CGuideCompleteResponse") {}

 protected:
  void OnMsgProcessed() override { PostSelf(); }
};

class C2SGameVersionRequest : public RequestBase<ProtocolVo::C2SGameVersion> {
 public:
  static constexpr std::uint16_t kId = 0xFF06;
  C2SGameVersionRequest() : RequestBase(kId, "C2SGameVersionRequest") {}
};

// Answers C2SGameVersionRequest; again only the shared id 0xFF06 ties the two together.
class S2CGameVersionResultResponse : public ResponseBase<ProtocolVo::S2CGameVersionResult> {
 public:
  static constexpr std::uint16_t kId = 0xFF06;
  S2CGameVersionResultResponse() : ResponseBase(kId, "S2CGameVersionResultResponse") {}

 protected:
  void OnMsgProcessed() override { PostSelf(); }
};

class C2SRegisterAccountRequest : public RequestBase<ProtocolVo::C2SRegisterAccount> {
 public:
  static constexpr std::uint16_t kId = 0xFF07;
  C2SRegisterAccountRequest() : RequestBase(kId, "C2SRegisterAccountRequest") {}
};

class S2CRegisterAccountResponse : public ResponseBase<ProtocolVo::S2CRegisterAccount> {
 public:
  static constexpr std::uint16_t kId = 0xFF07;
  S2CRegisterAccountResponse() : ResponseBase(kId, "S2CRegisterAccountResponse") {}

 protected:
  void OnMsgProcessed() override { PostSelf(); }
};

class C2SGetPlayerInfoRequest : public RequestBase<ProtocolVo::C2SGetPlayerInfo> {
 public:
  // This block starts at 0xFE00, while the 0xFF and 0xFD blocks start at 01, so a low byte of zero
  // is a valid id here.
  static constexpr std::uint16_t kId = 0xFE00;
  C2SGetPlayerInfoRequest() : RequestBase(kId, "C2SGetPlayerInfoRequest") {}
};

// The answer to C2SGetPlayerInfoRequest, despite the different verb: both carry 0xFE00.
class S2CUpdatePlayerInfoResponse : public ResponseBase<ProtocolVo::S2CUpdatePlayerInfo> {
 public:
  static constexpr std::uint16_t kId = 0xFE00;
  S2CUpdatePlayerInfoResponse() : ResponseBase(kId, "S2CUpdatePlayerInfoResponse") {}

 protected:
  void OnMsgProcessed() override { PostSelf(); }
};

class C2SNotifyServerResetRequest : public RequestBase<ProtocolVo::C2SNotifyServerReset> {
 public:
  static constexpr std::uint16_t kId = 0xFE01;
  C2SNotifyServerResetRequest() : RequestBase(kId, "C2SNotifyServerResetRequest") {}
};

class S2CNotifyServerResetResponse : public ResponseBase<ProtocolVo::S2CNotifyServerReset> {
 public:
  static constexpr std::uint16_t kId = 0xFE01;
  S2CNotifyServerResetResponse() : ResponseBase(kId, "S2CNotifyServerResetResponse") {}

 protected:
  void OnMsgProcessed() override { PostSelf(); }
};

class C2SSessionLoginRequest : public RequestBase<ProtocolVo::C2SSessionLogin> {
 public:
  // The low byte repeats between blocks (0xFF01, 0xFE01 and 0xFD01 are three different messages),
  // so compare all 16 bits.
  static constexpr std::uint16_t kId = 0xFD01;
  C2SSessionLoginRequest() : RequestBase(kId, "C2SSessionLoginRequest") {}
};

class S2CSessionLoginResponse : public ResponseBase<ProtocolVo::S2CSessionLogin> {
 public:
  static constexpr std::uint16_t kId = 0xFD01;
  S2CSessionLoginResponse() : ResponseBase(kId, "S2CSessionLoginResponse") {}

 protected:
  void OnMsgProcessed() override { PostSelf(); }
};

class C2SNickRegisterRequest : public RequestBase<ProtocolVo::C2SNickRegister> {
 public:
  static constexpr std::uint16_t kId = 0xFD02;
  C2SNickRegisterRequest() : RequestBase(kId, "C2SNickRegisterRequest") {}
};

class S2CNickRegisterResponse : public ResponseBase<ProtocolVo::S2CNickRegister> {
 public:
  static constexpr std::uint16_t kId = 0xFD02;
  S2CNickRegisterResponse() : ResponseBase(kId, "S2CNickRegisterResponse") {}

 protected:
  void OnMsgProcessed() override { PostSelf(); }
};

// A further message needs both classes with one shared kId, and a line in ForEachMessagePair,
// since code that walks the catalogue through it sees only the pairs listed there.
class C2SCacheSessionRequest : public RequestBase<ProtocolVo::C2SCacheSession> {
 public:
  static constexpr std::uint16_t kId = 0xFD03;
  C2SCacheSessionRequest() : RequestBase(kId, "C2SCacheSessionRequest") {}
};

class S2CCacheSessionResponse : public ResponseBase<ProtocolVo::S2CCacheSession> {
 public:
  static constexpr std::uint16_t kId = 0xFD03;
  S2CCacheSessionResponse() : ResponseBase(kId, "S2CCacheSessionResponse") {}

 protected:
  void OnMsgProcessed() override { PostSelf(); }
};

}  // namespace ferrox
