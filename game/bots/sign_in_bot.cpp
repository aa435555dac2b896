#include "game/bots/sign_in_bot.h"

#include <algorithm>

#include "game/bots/boot_screens.h"

namespace ferrox::bots {

namespace {
bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }
}  // namespace

SignInBot::SignInBot(BotMemory& memory, SignInPlan plan, std::uint64_t seed)
    : m_memory(memory), m_plan(std::move(plan)), m_rng(seed ? seed : std::random_device{}()) {
  m_known = m_memory.Load();
  if (m_known) m_report.account = m_known->account;
}

BotTask SignInBot::Play(Bot& bot) {
  // A message covers whatever screen is under it, so it is looked at first.
  const std::vector<std::string> screens{std::string(boot::kMessagePanel), std::string(boot::kReadyPanel),
                                         std::string(boot::kNickPanel), std::string(boot::kRegistPanel),
                                         std::string(boot::kLoginPanel)};
  for (;;) {
    const int shown = co_await bot.AnyShowing(screens, m_plan.screenTimeout);
    co_await bot.Seconds(m_plan.reactionSeconds);
    if (!bot.IsShowing(screens[shown])) continue;  // gone while the bot looked
    switch (shown) {
      case 0:
        OnMessage(bot);
        break;
      case 1:
        OnReady(bot);
        co_return;
      case 2:
        OnNick(bot);
        break;
      case 3:
        OnRegist(bot);
        break;
      case 4:
        OnLogin(bot);
        break;
    }
    // What was pressed must take the screen away; a screen that stays means
    // the game did not react.
    co_await bot.Hidden(screens[shown], m_plan.screenTimeout);
  }
}

void SignInBot::OnLogin(Bot& bot) {
  if (!m_known) {
    bot.Click(boot::kGoRegistButton);
    return;
  }
  m_report.account = m_known->account;
  bot.Type(boot::kLoginName, m_known->account);
  bot.Type(boot::kLoginPassword, m_known->password);
  bot.Click(boot::kLoginButton);
}

void SignInBot::OnRegist(Bot& bot) {
  if (m_known) {
    // Back from a detour: the login screen is where a known account goes.
    bot.Click(boot::kBackToLoginButton);
    return;
  }
  if (!m_pending) m_pending = BotAccount{NewAccountName(), NewPassword()};
  m_report.account = m_pending->account;
  bot.Type(boot::kRegistName, m_pending->account);
  bot.Type(boot::kRegistPassword, m_pending->password);
  bot.Click(boot::kRegistButton);
}

void SignInBot::Remember() {
  // Past the sign-in: a registered account is kept for the next run.
  if (m_pending) {
    if (!m_memory.Save(*m_pending)) throw BotError("cannot remember the account: " + m_memory.LastError());
    m_known = std::exchange(m_pending, std::nullopt);
    m_report.path = "registered";
  } else if (m_report.path.empty()) {
    m_report.path = "logged in";
  }
}

void SignInBot::OnNick(Bot& bot) {
  Remember();
  m_nickScreenSeen = true;
  // A busy word check says nothing about the name: try the same one again.
  const bool busy = !m_nickRefusals.empty() && m_nickRefusals.back() == "busy" && !m_lastNick.empty();
  const std::string nick = busy ? m_lastNick : NextNick();
  m_lastNick = nick;
  bot.Type(boot::kNickInput, nick);
  bot.Click(boot::kNickButton);
}

void SignInBot::OnMessage(Bot& bot) {
  const std::string text = bot.Label(boot::kMessageText);
  m_report.messages.push_back(text);
  std::string kind = "other";
  if (Contains(text, boot::kMsgVersion)) throw BotError("the server refused this client version: \"" + text + "\"");
  if (Contains(text, boot::kMsgAccountForm))
    throw BotError("the game refused the typed account or password: \"" + text + "\"");
  if (Contains(text, boot::kMsgLoginFailed)) {
    kind = "login failed";
    // The remembered account does not work here (a fresh server): register again.
    m_known.reset();
  } else if (Contains(text, boot::kMsgRegistFailed)) {
    kind = "account taken";
    m_pending.reset();
  } else if (Contains(text, boot::kMsgNickTaken)) {
    kind = "taken";
  } else if (Contains(text, boot::kMsgNickBadWord)) {
    kind = "bad word";
  } else if (Contains(text, boot::kMsgNickForm)) {
    kind = "refused form";
  } else if (Contains(text, boot::kMsgNickBusy)) {
    kind = "busy";
  } else if (Contains(text, boot::kMsgServerTimeout) || Contains(text, boot::kMsgVersionTimeout)) {
    kind = "no answer";
  }
  if (kind == "taken" || kind == "bad word" || kind == "refused form" || kind == "busy") m_nickRefusals.push_back(kind);
  Count(kind);
  bot.Click(boot::kMessageOk);
}

void SignInBot::OnReady(Bot& bot) {
  // Registered, and the profile already had a nickname: nothing to choose.
  Remember();
  m_report.nick = bot.Label(boot::kReadyName);
  m_report.uid = bot.Label(boot::kReadyUid);
  if (!m_nickScreenSeen) {
    m_report.nickOutcome = "kept";
  } else {
    m_report.nickOutcome = "registered";
    for (std::size_t i = 0; i < m_nickRefusals.size(); ++i)
      m_report.nickOutcome += (i ? ", " : " after ") + m_nickRefusals[i];
  }
  m_report.ready = true;
}

void SignInBot::Count(const std::string& kind) {
  auto it = std::find_if(m_counts.begin(), m_counts.end(), [&](const auto& c) { return c.first == kind; });
  if (it == m_counts.end()) it = m_counts.insert(m_counts.end(), {kind, 0});
  if (++it->second > m_plan.maxAttempts)
    throw BotError("gave up after " + std::to_string(m_plan.maxAttempts) + " \"" + kind + "\" messages, the last: \"" +
                   m_report.messages.back() + "\"");
}

std::string SignInBot::NewAccountName() {
  // Account names are 6..20 of [A-Za-z0-9_-]; a taken one gets a random suffix.
  std::string base = "bot_";
  for (char c : m_plan.botName)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-') base += c;
  if (base.size() > 14) base.resize(14);
  while (base.size() < 6) base += '0';
  int taken = 0;
  for (const auto& [kind, n] : m_counts)
    if (kind == "account taken") taken += n;
  if (taken == 0) return base;
  return base + "_" + std::to_string(std::uniform_int_distribution<int>(10000, 99999)(m_rng));
}

std::string SignInBot::NewPassword() {
  static constexpr std::string_view kChars = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  std::uniform_int_distribution<std::size_t> pick(0, kChars.size() - 1);
  std::string p;
  for (int i = 0; i < 16; ++i) p += kChars[pick(m_rng)];
  return p;
}

std::string SignInBot::NextNick() {
  if (m_nextTry < m_plan.nickTries.size()) return m_plan.nickTries[m_nextTry++];
  // The chosen name itself was refused: a person adds a number.
  std::string nick = m_plan.nick;
  if (m_nickSuffix > 0) nick += std::to_string(m_nickSuffix);
  ++m_nickSuffix;
  return nick;
}

}  // namespace ferrox::bots
