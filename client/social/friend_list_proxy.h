#pragma once
// The friend list and the notice lists as the account server last sent them.
// Each list is absent until the first answer that fills it; every answer
// replaces whole lists. Main thread only.

#include <optional>
#include <vector>

#include "account/friend.pb.h"
#include "client/core/object_singleton.h"

namespace ferrox::social {

using Notice = ProtocolVo::proFRXAplyFriendInfo;
using Friend = ProtocolVo::proFRXOneFriendInfo;
using NoticeList = std::optional<std::vector<Notice>>;

class FriendListProxy : public ObjectSingleton<FriendListProxy> {
 public:
  NoticeList applyList;
  NoticeList agreeList;
  NoticeList refuseList;
  std::optional<std::vector<Friend>> friendList;
  NoticeList mailList;
  NoticeList invateList;
  NoticeList removeFriendList;

  /// Stores the six lists of a notice-lists answer.
  void ApplyNoticeLists(const ProtocolVo::S2CFRXgetFriendAplyListResult& msg);
  void ApplyFriendList(const ProtocolVo::S2CFRXFreindListResult& msg);
  /// Back to the state before any answer (tests).
  void Reset() {
    applyList.reset();
    agreeList.reset();
    refuseList.reset();
    friendList.reset();
    mailList.reset();
    invateList.reset();
    removeFriendList.reset();
  }
};

/// The friend the player is dealing with.
class FriendMailProxy : public ObjectSingleton<FriendMailProxy> {
 public:
  std::optional<Friend> OneFriend;
};

/// The notice being viewed and the chat text to send.
class MailProxy : public ObjectSingleton<MailProxy> {
 public:
  std::optional<Notice> currentMail;
  std::string message;
};

/// True when a list holds an unread notice, in the marker's order; in the
/// chat list the player's own messages do not count.
bool HasUnreadNotice(const FriendListProxy& lists, std::uint32_t me);

}  // namespace ferrox::social
