/*
 * Checks the Chinese text a player sees for a social notice, in the notice list and in the mail
 * window, along with game mode names and placeholder replacement. Each table row becomes a notice
 * through N and is read from the viewpoint of kMe, so swapping sender and receiver shows how the
 * wording depends on direction. The tests share no state and can run in any order.
 */
#include "client/social/notice_text.h"

#include <gtest/gtest.h>

#include "account/enums.pb.h"

namespace ferrox::social {
namespace {

constexpr std::uint32_t kMe = 7;
constexpr std::uint32_t kOther = 9;

// Nicknames follow the ids: kMe becomes "me" and any other id "bob", so an expected sentence
// reveals which nickname field went into it. The message stays unset; a test that needs one adds
// it.
Notice N(std::uint32_t type, std::uint32_t from, std::uint32_t to, bool read = false) {
  Notice n;
  n.set_mailtype(type);
  n.set_userid(from);
  n.set_usernick(from == kMe ? "me" : "bob");
  n.set_firendid(to);
  n.set_friendnick(to == kMe ? "me" : "bob");
  n.set_isread(read);
  return n;
}

TEST(NoticeText, ListSentencesByKindAndDirection) {
  using namespace ProtocolVo;
  struct Case {
    std::uint32_t type, from, to;
    const char* sentence;  // null: the template's text stays
    bool listed, unread;
  } cases[] = {
      {RM_Chat, kOther, kMe, "bob向你发送了一条消息", true, true},
      {RM_Chat, kMe, kOther, "你向bob发送了一条消息", true, false},  // own message: no unread marker
      {RM_InvateGame, kOther, kMe, "bob邀请你进入游戏。", true, true},
      {RM_InvateGame, kMe, kOther, "你邀请bob进入游戏。", true, true},
      {RM_ApplyFriend, kOther, kMe, "bob向你提交了好友请求", true, true},
      {RM_ApplyFriend, kMe, kOther, "你向bob提交了好友请求", true, true},
      {RM_RefuseFriend, kMe, kOther, "bob拒绝了你的好友请求", true, true},
      {RM_RefuseFriend, kOther, kMe, "me拒绝了你的好友请求", true, true},  // friendnick either way
      {RM_AgreeFriend, kOther, kMe, "你同意了bob好友请求", true, true},
      {RM_AgreeFriend, kMe, kOther, "bob同意了你的好友请求", true, true},
      {RM_RemoveFriend, kMe, kOther, "你删除了好友bob。", true, true},
      {RM_RemoveFriend, kOther, kMe, nullptr, false, true},  // the removed player does not see it
      {RM_GM, kOther, kMe, nullptr, true, true},
  };
  for (const auto& c : cases) {
    const NoticeRow row = ListRow(N(c.type, c.from, c.to), kMe);
    SCOPED_TRACE(testing::Message() << "type " << c.type << " from " << c.from);
    EXPECT_EQ(row.listed, c.listed);
    // For an unlisted row just the listed flag is compared, so the unread value in its table entry
    // has no effect.
    if (!c.listed) continue;
    EXPECT_EQ(row.showUnread, c.unread);
    // A null sentence expects an empty optional, which differs from an optional holding an empty
    // string.
    if (c.sentence)
      EXPECT_EQ(row.sentence, std::optional<std::string>(c.sentence));
    else
      EXPECT_FALSE(row.sentence.has_value());
  }
  // The table leaves isread false throughout. This is the read case: a received friend request
  // loses the marker it has there.
  EXPECT_FALSE(ListRow(N(RM_ApplyFriend, kOther, kMe, true), kMe).showUnread);
}

TEST(NoticeText, MailWindowTitlesAndContents) {
  using namespace ProtocolVo;
  // Titles need their own table because they differ from the list sentences: the removed player
  // gets a title here although the list hides that notice.
  struct Case {
    std::uint32_t type, from, to;
    const char* title;
    const char* content;
  } cases[] = {
      {RM_Chat, kOther, kMe, "From:bob", "hello"},
      {RM_Chat, kMe, kOther, "你发送的给bob的消息", "hello"},
      {RM_InvateGame, kOther, kMe, "From:bob", "邀请游戏."},
      {RM_ApplyFriend, kOther, kMe, "bob向你提交了好友请求", "系统邮件"},
      {RM_RefuseFriend, kMe, kOther, "bob拒绝了你的好友请求", "系统邮件"},
      {RM_AgreeFriend, kOther, kMe, "你同意了bob好友的请求", "系统邮件"},
      {RM_AgreeFriend, kMe, kOther, "bob同意了你的好友请求", "系统邮件"},
      {RM_RemoveFriend, kMe, kOther, "你删除了好友bob", "系统邮件"},
      {RM_RemoveFriend, kOther, kMe, "bob已将你删除。", "系统邮件"},
  };
  for (const auto& c : cases) {
    Notice n = N(c.type, c.from, c.to);
    // Set on every notice, so the table shows that chat passes the message on while invitations
    // and friend notices yield fixed text.
    n.set_message("hello");
    SCOPED_TRACE(testing::Message() << "type " << c.type << " from " << c.from);
    EXPECT_EQ(MailTitle(n, kMe), std::optional<std::string>(c.title));
    EXPECT_EQ(MailContent(n), std::optional<std::string>(c.content));
  }
  EXPECT_FALSE(MailTitle(N(RM_GM, kOther, kMe), kMe).has_value());
  EXPECT_FALSE(MailContent(N(RM_GM, kOther, kMe)).has_value());
}

TEST(NoticeText, GameModeNamesAndFormatting) {
  EXPECT_EQ(GameModeName(1), "死斗战场");
  EXPECT_EQ(GameModeName(2), "战地攻防战");
  EXPECT_EQ(GameModeName(3), "钢铁洪流");
  EXPECT_EQ(GameModeName(4), "战地大决战");
  // 0 and 5 lie just outside the named modes 1 to 4 and give an empty name.
  EXPECT_EQ(GameModeName(0), "");
  EXPECT_EQ(GameModeName(5), "");
  EXPECT_EQ(FormatOne("{0} and {0}", "x"), "x and x");
  EXPECT_EQ(FormatOne("{1}", "x"), "{1}");
}

}  // namespace
}  // namespace ferrox::social
