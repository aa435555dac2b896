/*
 * Names the lobby's objects by their full scene path, along with a few texts the player gets to
 * read there. Paths are matched by spelling, so renaming or moving an object in the scene means
 * changing its constant here too; a stale one still compiles, and EngineBotView merely reports the
 * object as not showing or not clickable. Everything is inline, so many sources can include the
 * header.
 */
#pragma once
// The lobby scene's screens as a player sees them; game/scenes/lobby.json
// draws exactly these.

#include <string>
#include <string_view>

namespace ferrox::bots::lobby {

inline constexpr std::string_view kLobbyPanel = "Canvas/LobbyPanel";
inline constexpr std::string_view kUidLabel = "Canvas/LobbyPanel/UidLabel";
inline constexpr std::string_view kFriendsButton = "Canvas/LobbyPanel/FriendsButton";
inline constexpr std::string_view kNoticeButton = "Canvas/LobbyPanel/NoticeButton";
// Sits below the notice button, so it counts as showing only while the button and the lobby panel
// are active as well.
inline constexpr std::string_view kNewTag = "Canvas/LobbyPanel/NoticeButton/NewTag";
inline constexpr std::string_view kAddFriendButton = "Canvas/LobbyPanel/AddFriendButton";
inline constexpr std::string_view kRankButton = "Canvas/LobbyPanel/RankButton";

inline constexpr std::string_view kAddFriendPanel = "Canvas/AddFriendPanel";
inline constexpr std::string_view kFriendIdInput = "Canvas/AddFriendPanel/FriendIdInput";
inline constexpr std::string_view kApplyButton = "Canvas/AddFriendPanel/ApplyButton";

inline constexpr std::string_view kFriendListPanel = "Canvas/FriendListPanel";
// The parent of the rows, not a row itself. Rows that share a name are reached by number, as in
// "Canvas/FriendListPanel/ItemList/#0".
inline constexpr std::string_view kFriendRows = "Canvas/FriendListPanel/ItemList";
inline constexpr std::string_view kFriendListClose = "Canvas/FriendListPanel/CloseButton";

inline constexpr std::string_view kNoticePanel = "Canvas/NoticePanel";
inline constexpr std::string_view kNoticeRows = "Canvas/NoticePanel/ItemList";
inline constexpr std::string_view kNoticeClose = "Canvas/NoticePanel/CloseButton";

inline constexpr std::string_view kMailPanel = "Canvas/MailPanel";
// Goes down to the Text child because ReadLabel looks for a component on the named object itself
// and does not search its children.
inline constexpr std::string_view kMailTitle = "Canvas/MailPanel/TitleImage/Text";
inline constexpr std::string_view kMailContent = "Canvas/MailPanel/MessageContent/Text";
// Typing needs the input field on exactly this object, so the path must not stop at its parent.
inline constexpr std::string_view kMailInput = "Canvas/MailPanel/MessageContentInput/Text";
inline constexpr std::string_view kAgreeButton = "Canvas/MailPanel/AgreeButton";
inline constexpr std::string_view kSendButton = "Canvas/MailPanel/SendMessageButton";
inline constexpr std::string_view kRemovePlayerButton = "Canvas/MailPanel/RemovePlayerButton";
inline constexpr std::string_view kRemoveMailButton = "Canvas/MailPanel/RemoveMailButton";
inline constexpr std::string_view kReplyButton = "Canvas/MailPanel/ReplyButton";
inline constexpr std::string_view kMailClose = "Canvas/MailPanel/CloseButton";

inline constexpr std::string_view kRankPanel = "Canvas/RankPanel";
inline constexpr std::string_view kMyRank = "Canvas/RankPanel/MyRank";
inline constexpr std::string_view kRankRows = "Canvas/RankPanel/Rows";
inline constexpr std::string_view kRankNext = "Canvas/RankPanel/NextButton";
inline constexpr std::string_view kRankPrev = "Canvas/RankPanel/PrevButton";
inline constexpr std::string_view kRankClose = "Canvas/RankPanel/CloseButton";

inline constexpr std::string_view kMessagePanel = "Canvas/MessagePanel";
inline constexpr std::string_view kMessageText = "Canvas/MessagePanel/MessageText";
inline constexpr std::string_view kMessageOk = "Canvas/MessagePanel/OkButton";
// Text rather than a path, so it is no use to Find.
inline constexpr std::string_view kMsgBadWord = "敏感词";

// Notice-list sentences as the game writes them for the player.
inline std::string ApplicationFrom(std::string_view nick) { return std::string(nick) + "向你提交了好友请求"; }
// Differs from ApplicationFrom only in its ending, which is what tells a message from an
// application by the same player.
inline std::string MessageFrom(std::string_view nick) { return std::string(nick) + "向你发送了一条消息"; }

}  // namespace ferrox::bots::lobby
