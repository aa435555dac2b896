#pragma once
// What a bot remembers between runs: the account it registered. Kept in
// "bot.json" under the bot's own data path, readable only by its owner since
// it holds the account's password.

#include <optional>
#include <string>

namespace ferrox::bots {

struct BotAccount {
  std::string account;
  std::string password;
};

class BotMemory {
 public:
  explicit BotMemory(std::string dataDir);

  /// The remembered account, or none (no file yet, or an unreadable one: the
  /// reason is in LastError()).
  std::optional<BotAccount> Load();
  /// Writes the account atomically (temporary file, then rename). False with
  /// LastError() set when the data path cannot be written.
  bool Save(const BotAccount& account);

  const std::string& Path() const { return m_path; }
  const std::string& LastError() const { return m_error; }

 private:
  std::string m_dir;
  std::string m_path;
  std::string m_error;
};

}  // namespace ferrox::bots
