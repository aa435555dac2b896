// ferrox-account-seed: fills an account database with N ranked players for
// benchmarks (names seedK, nicknames sK, password digest of "123456"). Run it
// while the server is stopped.
#include <CLI/CLI.hpp>

#include "cli/command_line.h"

#include <chrono>
#include <cstdio>

#include "services/account/password_hasher.h"
#include "services/account/pg_store.h"
#include "services/account/sqlite_store.h"
#include "services/account/store_error.h"

using namespace ferrox::account;

namespace {
// A spread of totals with many ties, the same on every run.
std::int64_t KillsOf(std::uint32_t i) { return static_cast<std::int64_t>((i * 2654435761u) % 5000u); }
}  // namespace

int main(int argc, char** argv) {
  std::string db, pepper;
  std::uint32_t players = 1'000'000;
  CLI::App app{"Fills a Ferrox account database with ranked players for benchmarks."};
  app.add_option("--db", db, "SQLite database file (created when missing) or postgresql://... URL")->required();
  app.add_option("--players", players, "players to add")->capture_default_str()->check(CLI::Range(1u, 20'000'000u));
  app.add_option("--pepper-file", pepper, "the server's pepper file (default: DB path + .pepper)");
  if (auto rc = ferrox::cli::Parse(app, argc, argv)) return *rc;
  if (pepper.empty() && PgStore::IsUrl(db)) {
    std::fprintf(stderr, "ferrox-account-seed: --pepper-file is required with a PostgreSQL database\n");
    return 2;
  }
  if (pepper.empty()) pepper = db + ".pepper";
  std::string error;
  std::unique_ptr<SqliteStore> sqlite;
  std::unique_ptr<PgStore> pg;
  if (PgStore::IsUrl(db))
    pg = PgStore::Open(db, &error, 1);
  else
    sqlite = SqliteStore::Open(db, &error);
  if (!sqlite && !pg) {
    std::fprintf(stderr, "ferrox-account-seed: %s\n", error.c_str());
    return 1;
  }
  auto hasher = PasswordHasher::FromPepperFile(pepper, &error);
  if (!hasher) {
    std::fprintf(stderr, "ferrox-account-seed: %s\n", error.c_str());
    return 1;
  }
  // One hash shared by all seeded players keeps seeding fast; they all sign in with the same digest.
  const std::string hash = hasher->Hash("E10ADC3949BA59ABBE56E057F20F883E");
  auto t0 = std::chrono::steady_clock::now();
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  try {
    if (pg)
      pg->SeedAccounts(players, hash, &KillsOf, now);
    else
      sqlite->SeedAccounts(players, hash, &KillsOf, now);
  } catch (const StoreError& e) {
    std::fprintf(stderr, "ferrox-account-seed: %s\n", e.what());
    return 1;
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("seeded %u players in %.1f s\n", players, s);
  return 0;
}
