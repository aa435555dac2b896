/*
 * Turns a notice into the sentences the player reads, without keeping any state between calls. The
 * list and title functions switch on the notice's kind, then compare its ids with `me` to choose
 * the wording for one side or the other, and FormatOne puts the other player's name into the
 * pattern. The mail content depends on the kind alone.
 */
#include "client/social/notice_text.h"

#include "account/enums.pb.h"

namespace ferrox::social {

// Scans the pattern once from left to right and never rescans what it inserted, so a nickname that
// itself contains "{0}" stays as typed. Copying byte by byte keeps the Chinese text whole, because
// in UTF-8 no byte of a multi-byte character equals '{'. Near the end compare sees fewer than
// three bytes and simply does not match. The reserve is only an estimate; a pattern with several
// placeholders may grow the string further.
std::string FormatOne(std::string_view pattern, std::string_view arg) {
  std::string out;
  out.reserve(pattern.size() + arg.size());
  for (std::size_t i = 0; i < pattern.size();) {
    if (pattern.compare(i, 3, "{0}") == 0) {
      out.append(arg);
      i += 3;
    } else {
      out.push_back(pattern[i++]);
    }
  }
  return out;
}

NoticeRow ListRow(const Notice& n, std::uint32_t me) {
  // The user side started the matter and the firendid side received it, so with toMe the sentence
  // names usernick, otherwise friendnick.
  const bool toMe = n.firendid() == me;
  NoticeRow row;
  row.showUnread = !n.isread();
  switch (n.mailtype()) {
    case ProtocolVo::RM_Chat:
      if (toMe) {
        row.sentence = FormatOne("{0}向你发送了一条消息", n.usernick());
      } else {
        row.sentence = FormatOne("你向{0}发送了一条消息", n.friendnick());
        // A chat the player sent gets no unread marker, whatever isread says.
        row.showUnread = false;
      }
      break;
    case ProtocolVo::RM_InvateGame:
      row.sentence =
          toMe ? FormatOne("{0}邀请你进入游戏。", n.usernick()) : FormatOne("你邀请{0}进入游戏。", n.friendnick());
      break;
    case ProtocolVo::RM_ApplyFriend:
      row.sentence =
          toMe ? FormatOne("{0}向你提交了好友请求", n.usernick()) : FormatOne("你向{0}提交了好友请求", n.friendnick());
      break;
    case ProtocolVo::RM_RefuseFriend:
      row.sentence = FormatOne("{0}拒绝了你的好友请求", n.friendnick());
      break;
    // The ids keep the roles of the original request: firendid is the one who was asked. With toMe
    // the player is therefore the one who agreed, not the one who applied.
    case ProtocolVo::RM_AgreeFriend:
      row.sentence =
          toMe ? FormatOne("你同意了{0}好友请求", n.usernick()) : FormatOne("{0}同意了你的好友请求", n.friendnick());
      break;
    case ProtocolVo::RM_RemoveFriend:
      if (toMe) {
        row.listed = false;  // the removed player does not see the removal listed
      } else {
        row.sentence = FormatOne("你删除了好友{0}。", n.friendnick());
      }
      break;
    // An unknown kind is still listed, but without a sentence.
    default:
      break;
  }
  return row;
}

std::optional<std::string> MailTitle(const Notice& n, std::uint32_t me) {
  // Shared by chats and invitations, which have the same title. It tests userid, the sending side,
  // where ListRow tests firendid.
  const auto senderView = [&] {
    return n.userid() == me ? FormatOne("你发送的给{0}的消息", n.friendnick()) : "From:" + n.usernick();
  };
  switch (n.mailtype()) {
    case ProtocolVo::RM_Chat:
    case ProtocolVo::RM_InvateGame:
      return senderView();
    case ProtocolVo::RM_ApplyFriend:
      return FormatOne("{0}向你提交了好友请求", n.usernick());
    case ProtocolVo::RM_RefuseFriend:
      return FormatOne("{0}拒绝了你的好友请求", n.friendnick());
    case ProtocolVo::RM_AgreeFriend:
      return n.firendid() == me ? FormatOne("你同意了{0}好友的请求", n.usernick())
                                : FormatOne("{0}同意了你的好友请求", n.friendnick());
    case ProtocolVo::RM_RemoveFriend:
      return n.userid() == me ? FormatOne("你删除了好友{0}", n.friendnick())
                              : FormatOne("{0}已将你删除。", n.usernick());
    default:
      return std::nullopt;
  }
}

std::optional<std::string> MailContent(const Notice& n) {
  switch (n.mailtype()) {
    case ProtocolVo::RM_Chat:
      return n.message();
    case ProtocolVo::RM_InvateGame:
      return std::string("邀请游戏.");
    case ProtocolVo::RM_ApplyFriend:
    case ProtocolVo::RM_RefuseFriend:
    case ProtocolVo::RM_AgreeFriend:
    case ProtocolVo::RM_RemoveFriend:
      return std::string("系统邮件");
    default:
      return std::nullopt;
  }
}

std::string GameModeName(std::uint32_t gameType) {
  switch (gameType) {
    case ProtocolVo::Friend_SiDou:
      return "死斗战场";
    case ProtocolVo::Friend_ZhanDiGongFang:
      return "战地攻防战";
    case ProtocolVo::Friend_GangTieHongLiu:
      return "钢铁洪流";
    case ProtocolVo::Friend_ZhanDiDaJueZhan:
      return "战地大决战";
    default:
      return {};
  }
}

}  // namespace ferrox::social
