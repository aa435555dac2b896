/*
 * Gives the friend and mail messages their envelope classes, one request and one response for each
 * id. Each class only picks the generated ProtocolVo type, the id and the name that its base works
 * with. Sending and receiving run through the inherited Encode and Decode, and each response hands
 * itself to listeners from OnMsgProcessed. Since a listener downcasts to the concrete class, the
 * type chosen for an id here decides which fields it can read.
 */
#pragma once
// Friends and mail (0x0F03-0x0F0C).
// Each request sets its id; each response posts itself under "Enum_" + its message name.

#include "account/friend.pb.h"
#include "client/net/request_base.h"
#include "client/net/response_base.h"

namespace ferrox {

// The spelling follows the generated ProtocolVo type. That type's name is fixed by the protocol
// definition, so correcting it only here would not compile.
class C2SFRXFreindListInfoRequest : public RequestBase<ProtocolVo::C2SFRXFreindListInfo> {
 public:
  static constexpr std::uint16_t kId = 0x0F03;
  C2SFRXFreindListInfoRequest() : RequestBase(kId, "C2SFRXFreindListInfoRequest") {}
};

class S2CFRXFreindListResultResponse : public ResponseBase<ProtocolVo::S2CFRXFreindListResult> {
 public:
  // Must stay equal to the request's kId; nothing in these two classes checks that they agree.
  static constexpr std::uint16_t kId = 0x0F03;
  S2CFRXFreindListResultResponse() : ResponseBase(kId, "S2CFRXFreindListResultResponse") {}

 protected:
  // Protected, so outside code does not call it on this class; it runs as the last step of Decode.
  // An override without PostSelf would leave the listeners of this message waiting.
  void OnMsgProcessed() override { PostSelf(); }
};

class C2SFRXAddFriendInfoRequest : public RequestBase<ProtocolVo::C2SFRXAddFriendInfo> {
 public:
  static constexpr std::uint16_t kId = 0x0F04;
  C2SFRXAddFriendInfoRequest() : RequestBase(kId, "C2SFRXAddFriendInfoRequest") {}
};

// Request and response wrap different generated types even though the id is shared, so bytes of
// one must not be parsed as the other.
class S2CFRXAddFriendResultResponse : public ResponseBase<ProtocolVo::S2CFRXAddFriendResult> {
 public:
  static constexpr std::uint16_t kId = 0x0F04;
  S2CFRXAddFriendResultResponse() : ResponseBase(kId, "S2CFRXAddFriendResultResponse") {}

 protected:
  void OnMsgProcessed() override { PostSelf(); }
};

class C2SFRXRemoveFriendInfoRequest : public RequestBase<ProtocolVo::C2SFRXRemoveFriendInfo> {
 public:
  static constexpr std::uint16_t kId = 0x0F05;
  C2SFRXRemoveFriendInfoRequest() : RequestBase(kId, "C2SFRXRemoveFriendInfoRequest") {}
};

class S2CFRXRemoveFriendResultResponse : public ResponseBase<ProtocolVo::S2CFRXRemoveFriendResult> {
 public:
  static constexpr std::uint16_t kId = 0x0F05;
  S2CFRXRemoveFriendResultResponse() : ResponseBase(kId, "S2CFRXRemoveFriendResultResponse") {}

 protected:
  void OnMsgProcessed() override { PostSelf(); }
};

class C2SFRXAgreeFriendInfoRequest : public RequestBase<ProtocolVo::C2SFRXAgreeFriendInfo> {
 public:
  static constexpr std::uint16_t kId = 0x0F06;
  C2SFRXAgreeFriendInfoRequest() : RequestBase(kId, "C2SFRXAgreeFriendInfoRequest") {}
};

// The add, remove, agree and refuse results are separate types. A listener that handles several of
// them has to downcast each to its own class.
class S2CFRXAgreeFriendResultResponse : public ResponseBase<ProtocolVo::S2CFRXAgreeFriendResult> {
 public:
  static constexpr std::uint16_t kId = 0x0F06;
  S2CFRXAgreeFriendResultResponse() : ResponseBase(kId, "S2CFRXAgreeFriendResultResponse") {}

 protected:
  void OnMsgProcessed() override { PostSelf(); }
};

class C2SFRXGetFriendAplyListInfoRequest : public RequestBase<ProtocolVo::C2SFRXGetFriendAplyListInfo> {
 public:
  static constexpr std::uint16_t kId = 0x0F07;
  C2SFRXGetFriendAplyListInfoRequest() : RequestBase(kId, "C2SFRXGetFriendAplyListInfoRequest") {}
};

// Lower-case g after FRX, unlike the request with its capital G. The case matters in the type, the
// class and the name string alike.
class S2CFRXgetFriendAplyListResultResponse : public ResponseBase<ProtocolVo::S2CFRXgetFriendAplyListResult> {
 public:
  static constexpr std::uint16_t kId = 0x0F07;
  S2CFRXgetFriendAplyListResultResponse() : ResponseBase(kId, "S2CFRXgetFriendAplyListResultResponse") {}

 protected:
  void OnMsgProcessed() override { PostSelf(); }
};

class C2SFRXRefuseFriendInfoRequest : public RequestBase<ProtocolVo::C2SFRXRefuseFriendInfo> {
 public:
  static constexpr std::uint16_t kId = 0x0F08;
  C2SFRXRefuseFriendInfoRequest() : RequestBase(kId, "C2SFRXRefuseFriendInfoRequest") {}
};

class S2CFRXRefuseFriendResultResponse : public ResponseBase<ProtocolVo::S2CFRXRefuseFriendResult> {
 public:
  static constexpr std::uint16_t kId = 0x0F08;
  S2CFRXRefuseFriendResultResponse() : ResponseBase(kId, "S2CFRXRefuseFriendResultResponse") {}

 protected:
  void OnMsgProcessed() override { PostSelf(); }
};

class C2SFRXFriendChatInfoRequest : public RequestBase<ProtocolVo::C2SFRXFriendChatInfo> {
 public:
  static constexpr std::uint16_t kId = 0x0F09;
  C2SFRXFriendChatInfoRequest() : RequestBase(kId, "C2SFRXFriendChatInfoRequest") {}
};

// Here the two message types differ only in their C2S and S2C prefixes, so take care which one is
// given to which base.
class S2CFRXFriendChatInfoResponse : public ResponseBase<ProtocolVo::S2CFRXFriendChatInfo> {
 public:
  static constexpr std::uint16_t kId = 0x0F09;
  S2CFRXFriendChatInfoResponse() : ResponseBase(kId, "S2CFRXFriendChatInfoResponse") {}

 protected:
  void OnMsgProcessed() override { PostSelf(); }
};

class C2SFRXReadMailInfoRequest : public RequestBase<ProtocolVo::C2SFRXReadMailInfo> {
 public:
  // Ids are hexadecimal: 0x0F0A directly follows 0x0F09 (3850 after 3849), with no gap.
  static constexpr std::uint16_t kId = 0x0F0A;
  C2SFRXReadMailInfoRequest() : RequestBase(kId, "C2SFRXReadMailInfoRequest") {}
};

class S2CFRXReadMailResultResponse : public ResponseBase<ProtocolVo::S2CFRXReadMailResult> {
 public:
  static constexpr std::uint16_t kId = 0x0F0A;
  S2CFRXReadMailResultResponse() : ResponseBase(kId, "S2CFRXReadMailResultResponse") {}

 protected:
  void OnMsgProcessed() override { PostSelf(); }
};

class C2SFRXInvateFriendGameRequest : public RequestBase<ProtocolVo::C2SFRXInvateFriendGame> {
 public:
  static constexpr std::uint16_t kId = 0x0F0B;
  C2SFRXInvateFriendGameRequest() : RequestBase(kId, "C2SFRXInvateFriendGameRequest") {}
};

// The text passed to the base has to keep this exact spelling to remain equal to the class name.
class S2CFRXInvateFriendGameResultResponse : public ResponseBase<ProtocolVo::S2CFRXInvateFriendGameResult> {
 public:
  static constexpr std::uint16_t kId = 0x0F0B;
  S2CFRXInvateFriendGameResultResponse() : ResponseBase(kId, "S2CFRXInvateFriendGameResultResponse") {}

 protected:
  void OnMsgProcessed() override { PostSelf(); }
};

class C2SFRXRemoveMailInfoRequest : public RequestBase<ProtocolVo::C2SFRXRemoveMailInfo> {
 public:
  // The last id of the block: 0x0F03 to 0x0F0C makes ten pairs. The next free number in sequence
  // within this header is 0x0F0D.
  static constexpr std::uint16_t kId = 0x0F0C;
  C2SFRXRemoveMailInfoRequest() : RequestBase(kId, "C2SFRXRemoveMailInfoRequest") {}
};

class S2CFRXRemoveMailInfoResponse : public ResponseBase<ProtocolVo::S2CFRXRemoveMailInfo> {
 public:
  static constexpr std::uint16_t kId = 0x0F0C;
  S2CFRXRemoveMailInfoResponse() : ResponseBase(kId, "S2CFRXRemoveMailInfoResponse") {}

 protected:
  // As with the other responses, requestNo tells a listener which request brought this answer, and
  // is 0 if it did not come through NetMgr's link.
  void OnMsgProcessed() override { PostSelf(); }
};

}  // namespace ferrox
