/*
 * Copies the server's list answers into the shared proxy and works out whether the player has
 * something unread. Each answer overwrites whole lists, so nothing is merged with what was there
 * before.
 */
#include "client/social/friend_list_proxy.h"

namespace ferrox::social {
namespace {

template <class T>
std::vector<T> Copy(const google::protobuf::RepeatedPtrField<T>& field) {
  // An empty field gives an empty list, not an absent one, so after an answer the optional tells
  // "none" from "not asked yet".
  return std::vector<T>(field.begin(), field.end());
}

bool AnyUnread(const NoticeList& list, std::uint32_t skipSender, bool skip) {
  if (!list) return false;
  for (const Notice& n : *list) {
    // With skip set, an unread message the player sent is passed over, and a later unread one from
    // somebody else still counts.
    if (skip && n.userid() == skipSender) continue;
    if (!n.isread()) return true;
  }
  return false;
}

}  // namespace

void FriendListProxy::ApplyNoticeLists(const ProtocolVo::S2CFRXgetFriendAplyListResult& msg) {
  applyList = Copy(msg.aplylist());
  agreeList = Copy(msg.agreelist());
  refuseList = Copy(msg.refuselist());
  mailList = Copy(msg.messagelist());
  invateList = Copy(msg.invatelist());
  removeFriendList = Copy(msg.removefriend());
}

void FriendListProxy::ApplyFriendList(const ProtocolVo::S2CFRXFreindListResult& msg) {
  friendList = Copy(msg.userlist());
}

bool HasUnreadNotice(const FriendListProxy& l, std::uint32_t me) {
  return AnyUnread(l.agreeList, me, false) || AnyUnread(l.applyList, me, false) || AnyUnread(l.mailList, me, true) ||
         AnyUnread(l.refuseList, me, false) || AnyUnread(l.invateList, me, false) ||
         AnyUnread(l.removeFriendList, me, false);
}

}  // namespace ferrox::social
