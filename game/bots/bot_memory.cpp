/*
 * Keeps one bot's account name and password as a small JSON object on disk. Save writes a sibling
 * temporary file and renames it over the real one, so Load meets either the old content or the
 * new. Both clear the error text first, so it describes only the latest call.
 */
#include "game/bots/bot_memory.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace ferrox::bots {

namespace fs = std::filesystem;

BotMemory::BotMemory(std::string dataDir) : m_dir(std::move(dataDir)), m_path(m_dir + "/bot.json") {}

std::optional<BotAccount> BotMemory::Load() {
  m_error.clear();
  std::ifstream in(m_path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  const nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
  // The order matters: reading a missing key from a const json value is undefined, so the object
  // and each key are tested before use.
  if (j.is_discarded() || !j.is_object() || !j.contains("account") || !j["account"].is_string() ||
      !j.contains("password") || !j["password"].is_string()) {
    m_error = m_path + " is not a bot memory file; ignoring it";
    return std::nullopt;
  }
  return BotAccount{j["account"].get<std::string>(), j["password"].get<std::string>()};
}

bool BotMemory::Save(const BotAccount& account) {
  m_error.clear();
  std::error_code ec;
  fs::create_directories(m_dir, ec);
  if (ec) {
    m_error = "cannot create " + m_dir + ": " + ec.message();
    return false;
  }
  const std::string tmp = m_path + ".tmp";
  {
    // Owner-only from the first byte: the file holds a password.
    const mode_t old = ::umask(077);
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    ::umask(old);
    if (!out) {
      m_error = "cannot write " + tmp;
      return false;
    }
    out << nlohmann::json{{"account", account.account}, {"password", account.password}}.dump() << "\n";
    // Flushing brings out write errors still hidden in the buffer, so a full disk is caught before
    // the rename replaces good data.
    out.flush();
    if (!out) {
      m_error = "cannot write " + tmp;
      return false;
    }
  }
  fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
  fs::rename(tmp, m_path, ec);
  if (ec) {
    m_error = "cannot replace " + m_path + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace ferrox::bots
