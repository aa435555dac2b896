#pragma once
// The boot scene's screens as a player sees them: where the panels, fields
// and buttons are and what the message panel says. game/scenes/boot.json
// draws exactly these; the bots read them the way a person reads the screen.

#include <string_view>

namespace ferrox::bots::boot {

inline constexpr std::string_view kVersionPanel = "Canvas/VersionPanel";
inline constexpr std::string_view kWaitPanel = "Canvas/WaitPanel";

inline constexpr std::string_view kLoginPanel = "Canvas/LoginPanel";
inline constexpr std::string_view kLoginName = "Canvas/LoginPanel/UserNameInput";
inline constexpr std::string_view kLoginPassword = "Canvas/LoginPanel/PassWordInput";
inline constexpr std::string_view kLoginButton = "Canvas/LoginPanel/LoginButton";
inline constexpr std::string_view kGoRegistButton = "Canvas/LoginPanel/GoRegistButton";

inline constexpr std::string_view kRegistPanel = "Canvas/RegistPanel";
inline constexpr std::string_view kRegistName = "Canvas/RegistPanel/UserNameInput";
inline constexpr std::string_view kRegistPassword = "Canvas/RegistPanel/PassWordInput";
inline constexpr std::string_view kRegistButton = "Canvas/RegistPanel/RegistButton";
inline constexpr std::string_view kBackToLoginButton = "Canvas/RegistPanel/BackButton";

inline constexpr std::string_view kNickPanel = "Canvas/NickPanel";
inline constexpr std::string_view kNickInput = "Canvas/NickPanel/NickInput";
inline constexpr std::string_view kNickButton = "Canvas/NickPanel/ConfirmButton";

inline constexpr std::string_view kMessagePanel = "Canvas/MessagePanel";
inline constexpr std::string_view kMessageText = "Canvas/MessagePanel/MessageText";
inline constexpr std::string_view kMessageOk = "Canvas/MessagePanel/OkButton";

inline constexpr std::string_view kReadyPanel = "Canvas/ReadyPanel";
inline constexpr std::string_view kReadyName = "Canvas/ReadyPanel/NameLabel";
inline constexpr std::string_view kReadyUid = "Canvas/ReadyPanel/UidLabel";
/// The hand-off: pressing it loads the scene named by the boot machine's "nextScene".
inline constexpr std::string_view kReadyStart = "Canvas/ReadyPanel/StartButton";

// Message panel texts, as the scene writes them.
inline constexpr std::string_view kMsgVersion = "版本不匹配，请更新游戏";
inline constexpr std::string_view kMsgVersionTimeout = "连接服务器超时，正在重试";
inline constexpr std::string_view kMsgAccountForm = "账号为6到20位字母、数字、下划线或减号，密码至少5位";
inline constexpr std::string_view kMsgLoginFailed = "登录失败，账号或密码错误";
inline constexpr std::string_view kMsgRegistFailed = "注册失败，账号已存在";
inline constexpr std::string_view kMsgServerTimeout = "服务器没有响应，请重试";
inline constexpr std::string_view kMsgNickForm = "昵称至少两个字，只能使用文字、数字和下划线";
inline constexpr std::string_view kMsgNickBadWord = "昵称含有敏感词，请换一个";
inline constexpr std::string_view kMsgNickTaken = "昵称已被别人使用";
inline constexpr std::string_view kMsgNickBusy = "检测服务繁忙，请稍后再试";

}  // namespace ferrox::bots::boot
