/*
 * Keeps accounts, failed sign-ins, sessions and match results in PostgreSQL. A method borrows a
 * pooled connection for its duration, and where several statements must stand or fall together it
 * opens a PgTransaction, which rolls back on an early return or an exception. Changes to a
 * nickname or a kill total are also announced on the ranking channel from inside the transaction,
 * so listeners hear of them only once they are committed. Sessions go in through StoreSession,
 * whether they come from a sign-in or from OpenSession.
 */
#include <algorithm>
#include <cstdio>

#include "services/account/clock.h"
#include "services/account/pg_plumbing.h"

// Accounts, sign-in bookkeeping, sessions and match results.
namespace ferrox::account {

namespace {

// ReadAccount takes these columns by position, so a change of order or number here needs the same
// change there. A missing nickname is read as an empty string.
#define PG_ACCOUNT_COLUMNS                                                                          \
  "uid, name, pwhash, COALESCE(nick,''), gender, icon, kills, kills_seq, wins, games, login_days, " \
  "last_login_day, locked_until, created"

// The row must exist: callers test Empty() first.
AccountRecord ReadAccount(const PgStore::Result& r, int row = 0) {
  AccountRecord a;
  a.uid = static_cast<Uid>(r.Int(row, 0));
  a.name = r.Text(row, 1);
  a.password_hash = r.Text(row, 2);
  a.nick = r.Text(row, 3);
  a.gender = static_cast<std::uint32_t>(r.Int(row, 4));
  a.icon = static_cast<std::uint32_t>(r.Int(row, 5));
  a.kills = r.Int(row, 6);
  a.kills_seq = r.Int(row, 7);
  a.wins = r.Int(row, 8);
  a.games = r.Int(row, 9);
  a.login_days = r.Int(row, 10);
  a.last_login_day = r.Int(row, 11);
  a.locked_until = r.Int(row, 12);
  a.created = r.Int(row, 13);
  return a;
}

// Token hashes are raw bytes; stored as hex text.
std::string Hex(const std::string& bytes) {
  // The high half of the byte comes first: 0xAF becomes "af". The loop variable is unsigned, so a
  // byte of 0x80 or more still gives an index from 0 to 15.
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// Uid 7 with 12 kills at sequence 30 and nick abc gives "7 12 30 abc" and a newline. The newline
// keeps lines apart when several share one payload.
std::string RankLine(Uid uid, std::int64_t kills, std::int64_t seq, const std::string& nick) {
  return std::to_string(uid) + " " + std::to_string(kills) + " " + std::to_string(seq) + " " + nick + "\n";
}

// Sends ranking lines in notifications of at most ~7 kB (the payload limit is 8000 bytes).
void NotifyRanking(PgStore::Conn& c, const std::vector<std::string>& lines) {
  std::string payload;
  auto flush = [&] {
    // Nothing is sent for an empty list, as when a batch of results moved nobody in the ranking.
    if (payload.empty()) return;
    c.Exec("SELECT pg_notify($1, $2)", PgParams().Add(std::string(kRankingChannel)).Add(payload));
    payload.clear();
  };
  for (const std::string& line : lines) {
    // Tested before the line is added, so a line is never split: with 6990 bytes held, a line of
    // 30 sends those first and starts the next payload.
    if (payload.size() + line.size() > 7000) flush();
    payload += line;
  }
  flush();
}

// Also drops the expired sessions, so that the table does not only grow.
void StoreSession(PgStore::Conn& c, std::int64_t uid, std::int64_t now, const std::string& token_hash,
                  std::int64_t expires) {
  // The complement of the test in FindSession: a session whose expiry equals `now` is dropped here
  // and not accepted there.
  c.Exec("DELETE FROM sessions WHERE expires<=$1", PgParams().Add(now));
  c.Exec(
      "INSERT INTO sessions(token_hash, uid, expires) VALUES($1,$2,$3) ON CONFLICT (token_hash) DO UPDATE SET "
      "uid=EXCLUDED.uid, expires=EXCLUDED.expires",
      PgParams().Add(Hex(token_hash)).Add(uid).Add(expires));
}

}  // namespace

CreateAccountResult PgStore::CreateAccount(const std::string& name, const std::string& password_hash, std::int64_t now,
                                           Uid* uid_out) {
  PooledConn c(*this);
  // The insert itself decides whether the name is free. A conflict returns no row, so two
  // registrations of one name at the same moment cannot both succeed.
  Result r = c->Exec(
      "INSERT INTO accounts(name, pwhash, created) VALUES($1,$2,$3) ON CONFLICT (name) DO NOTHING "
      "RETURNING uid",
      PgParams().Add(name).Add(password_hash).Add(now));
  if (r.Empty()) return CreateAccountResult::NameTaken;
  if (uid_out) *uid_out = static_cast<Uid>(r.Int(0, 0));
  return CreateAccountResult::Created;
}

std::optional<AccountRecord> PgStore::FindByName(const std::string& name) {
  PooledConn c(*this);
  Result r = c->Exec("SELECT " PG_ACCOUNT_COLUMNS " FROM accounts WHERE name=$1", PgParams().Add(name));
  if (r.Empty()) return std::nullopt;
  return ReadAccount(r);
}

std::optional<AccountRecord> PgStore::FindById(Uid uid) {
  PooledConn c(*this);
  Result r = c->Exec("SELECT " PG_ACCOUNT_COLUMNS " FROM accounts WHERE uid=$1", PgParams().Add(std::int64_t{uid}));
  if (r.Empty()) return std::nullopt;
  return ReadAccount(r);
}

SetNickResult PgStore::SetNick(Uid uid, const std::string& nick, std::uint32_t gender, std::uint32_t icon,
                               AccountRecord* after) {
  PooledConn c(*this);
  PgTransaction tx(*c);
  // The row lock lasts until the transaction ends, so a second SetNick for the same account waits
  // here and then sees the nickname the first one stored.
  Result cur =
      c->Exec("SELECT COALESCE(nick,'') FROM accounts WHERE uid=$1 FOR UPDATE", PgParams().Add(std::int64_t{uid}));
  if (cur.Empty()) return SetNickResult::NoAccount;
  if (!cur.Text(0, 0).empty()) return SetNickResult::AlreadyHasNick;
  // A nickname held by another account surfaces as a unique violation from the update. The
  // transaction lives outside the try block and is rolled back when the method returns.
  try {
    Result r = c->Exec("UPDATE accounts SET nick=$1, gender=$2, icon=$3 WHERE uid=$4 RETURNING " PG_ACCOUNT_COLUMNS,
                       PgParams().Add(nick).Add(std::int64_t{gender}).Add(std::int64_t{icon}).Add(std::int64_t{uid}));
    const AccountRecord rec = ReadAccount(r);
    // An account without a nickname is not ranked, so this line is its first entry, carrying the
    // kills it has gathered so far.
    NotifyRanking(*c, {RankLine(uid, rec.kills, rec.kills_seq, rec.nick)});
    tx.Commit();
    // Filled only after the commit, so a caller never sees a record that was rolled back.
    if (after) *after = rec;
  } catch (const PgUniqueViolation&) { return SetNickResult::NickTaken; }
  return SetNickResult::Stored;
}

// Counts one failed sign-in against two limits: failures from this address on this account, which
// lock the address out of the account, and failures on the account from all addresses, which set
// its locked_until.
LoginFailure PgStore::RecordLoginFailure(Uid uid, const std::string& address, std::int64_t now,
                                         const LockPolicy& policy) {
  PooledConn c(*this);
  PgTransaction tx(*c);
  const std::int64_t id = uid;
  // Taken before the insert so that failures on one account run one after another. Without it, two
  // at once could each miss the other's row in the counts below.
  c->Exec("SELECT uid FROM accounts WHERE uid=$1 FOR UPDATE", PgParams().Add(id));
  c->Exec("INSERT INTO login_failures(uid, at, addr) VALUES($1,$2,$3)", PgParams().Add(id).Add(now).Add(address));
  // With a window of 600 and `now` at 10000, failures at 9400 or earlier go and one at 9401 still
  // counts.
  c->Exec("DELETE FROM login_failures WHERE uid=$1 AND at<=$2", PgParams().Add(id).Add(now - policy.window));
  LoginFailure outcome = LoginFailure::Counted;
  // The failure just inserted is included, so a threshold of 5 locks on the fifth failure, not the
  // sixth.
  if (c->Exec("SELECT COUNT(*) FROM login_failures WHERE uid=$1 AND addr=$2", PgParams().Add(id).Add(address))
          .Int(0, 0) >= policy.threshold) {
    c->Exec(
        "INSERT INTO login_locks(uid, addr, until) VALUES($1,$2,$3) ON CONFLICT (uid, addr) DO UPDATE SET "
        "until=EXCLUDED.until",
        PgParams().Add(id).Add(address).Add(now + policy.lock_seconds));
    // The address starts from zero once its lock ends. These rows also leave the account-wide
    // count taken next, so an address that reaches its own threshold adds nothing there.
    c->Exec("DELETE FROM login_failures WHERE uid=$1 AND addr=$2", PgParams().Add(id).Add(address));
    outcome = LoginFailure::AddressLocked;
  }
  // The rows counted here are kept, so each further failure that still finds the count at the
  // threshold moves locked_until forward again.
  if (c->Exec("SELECT COUNT(*) FROM login_failures WHERE uid=$1", PgParams().Add(id)).Int(0, 0) >=
      policy.slow_threshold) {
    c->Exec("UPDATE accounts SET locked_until=$1 WHERE uid=$2", PgParams().Add(now + policy.slow_seconds).Add(id));
    // When both limits are reached the address lock is what gets reported, though locked_until has
    // been set as well.
    if (outcome == LoginFailure::Counted) outcome = LoginFailure::AccountSlowed;
  }
  tx.Commit();
  return outcome;
}

std::int64_t PgStore::LockedUntil(Uid uid, const std::string& address, std::int64_t now) {
  PooledConn c(*this);
  // Covers the address lock alone; the account-wide time is in AccountRecord::locked_until. A lock
  // ending exactly at `now` is over, and 0 means there is none.
  Result r = c->Exec("SELECT until FROM login_locks WHERE uid=$1 AND addr=$2 AND until>$3",
                     PgParams().Add(std::int64_t{uid}).Add(address).Add(now));
  return r.Empty() ? 0 : r.Int(0, 0);
}

AccountRecord PgStore::RecordLoginSuccess(Uid uid, std::int64_t now, const std::string& token_hash,
                                          std::int64_t expires) {
  PooledConn c(*this);
  PgTransaction tx(*c);
  const std::int64_t id = uid;
  // Clears the failures of every address, not just the one signing in. Rows in login_locks stay
  // until their time passes.
  c->Exec("DELETE FROM login_failures WHERE uid=$1", PgParams().Add(id));
  // The CASE sees last_login_day as it was before this update, so login_days grows at most once
  // per UTC day. Time 1700000000 is day 19675: the first sign-in that day adds one, and a second
  // finds 19675 stored and adds nothing.
  Result r = c->Exec(
      "UPDATE accounts SET login_days=login_days+(CASE WHEN last_login_day<>$1 THEN 1 ELSE 0 END), "
      "last_login_day=$1 WHERE uid=$2 RETURNING " PG_ACCOUNT_COLUMNS,
      PgParams().Add(UtcDay(now)).Add(id));
  StoreSession(*c, id, now, token_hash, expires);
  tx.Commit();
  // An account that does not exist yields a default record rather than an error.
  return r.Empty() ? AccountRecord{} : ReadAccount(r);
}

void PgStore::OpenSession(Uid uid, std::int64_t now, const std::string& token_hash, std::int64_t expires) {
  PooledConn c(*this);
  PgTransaction tx(*c);
  StoreSession(*c, uid, now, token_hash, expires);
  tx.Commit();
}

Uid PgStore::FindSession(const std::string& token_hash, std::int64_t now) {
  PooledConn c(*this);
  // The hash must go through Hex as it did in StoreSession, or no row would match.
  Result r =
      c->Exec("SELECT uid FROM sessions WHERE token_hash=$1 AND expires>$2", PgParams().Add(Hex(token_hash)).Add(now));
  return r.Empty() ? 0 : static_cast<Uid>(r.Int(0, 0));
}

// The commit sequence comes from the database, so every server sharing it
// orders equal kill totals alike; `next_seq` reports the last one used.
bool PgStore::ApplyResults(std::span<const MatchResult> results, std::int64_t* next_seq,
                           std::vector<MatchApplied>* applied) {
  PooledConn c(*this);
  // Indexed like `results`, so the caller can pair the two by position although the rows are
  // processed in another order.
  std::vector<MatchApplied> out(results.size());
  std::vector<std::string> moved;
  std::int64_t seq = *next_seq;
  // Rows in account order: two servers committing batches that share players
  // then wait on each other in one order and never deadlock.
  std::vector<std::size_t> order(results.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorts indices, not results: uids 9, 3, 9 are taken in the order 1, 0, 2. Being stable, it
  // keeps several results of one player in the order given.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t x, std::size_t y) { return results[x].uid < results[y].uid; });
  PgTransaction tx(*c);
  for (std::size_t i : order) {
    const MatchResult& r = results[i];
    MatchApplied& a = out[i];
    // One round trip per result: the totals and the result row together.
    Result up = c->Exec(
        "WITH up AS (UPDATE accounts SET games=games+1, wins=wins+$1::INT, kills=kills+$2::BIGINT, "
        "kills_seq=CASE WHEN $2::BIGINT>0 THEN nextval('kills_seq_gen') ELSE kills_seq END WHERE uid=$3 "
        "RETURNING uid, COALESCE(nick,'') AS nick, kills, kills_seq), "
        "row AS (INSERT INTO match_results(uid, win, kills, at) SELECT uid, $1::INT, $2::BIGINT, $4 FROM up) "
        "SELECT nick, kills, kills_seq FROM up",
        PgParams().Add(std::int64_t{r.win ? 1 : 0}).Add(std::int64_t{r.kills}).Add(std::int64_t{r.uid}).Add(r.at));
    // Empty for an unknown uid. The match row is inserted from the updated account, so none is
    // written then, and the rest of the batch goes on.
    if (!up.Empty()) {
      a.found = true;
      a.nick = up.Text(0, 0);
      a.kills = up.Int(0, 1);
      a.kills_seq = up.Int(0, 2);
      // A result without kills leaves the account's sequence as it was, so it is not counted as
      // newly used. Starting from the caller's value, the maximum never moves backwards.
      if (r.kills > 0) seq = std::max(seq, a.kills_seq);
      // Players without a nickname are left out here as in LoadRanking; SetNick announces them
      // once they have one.
      if (!a.nick.empty() && r.kills > 0) moved.push_back(RankLine(r.uid, a.kills, a.kills_seq, a.nick));
    }
  }
  // PostgreSQL holds notifications back until the commit, so a rollback discards them along with
  // the totals.
  NotifyRanking(*c, moved);
  // The outputs are assigned after this, so a failed batch leaves the caller's values as they
  // were.
  tx.Commit();
  *next_seq = seq;
  *applied = std::move(out);
  return true;
}

std::vector<RankRow> PgStore::LoadRanking() {
  PooledConn c(*this);
  // There is no ORDER BY, so the rows may come in any order.
  Result r = c->Exec("SELECT uid, nick, kills, kills_seq FROM accounts WHERE nick IS NOT NULL");
  std::vector<RankRow> rows;
  rows.reserve(static_cast<std::size_t>(r.Rows()));
  for (int i = 0; i < r.Rows(); ++i)
    rows.push_back({static_cast<Uid>(r.Int(i, 0)), r.Text(i, 1), r.Int(i, 2), r.Int(i, 3)});
  return rows;
}

std::int64_t PgStore::MaxKillsSeq() {
  PooledConn c(*this);
  return c->Exec("SELECT COALESCE(MAX(kills_seq),0) FROM accounts").Int(0, 0);
}

void PgStore::SeedAccounts(std::uint32_t count, const std::string& password_hash,
                           std::int64_t (*kills_of)(std::uint32_t), std::int64_t now) {
  PooledConn c(*this);
  // Names are numbered on from the highest uid: with 100 as the highest, the first pair is seed101
  // and s101.
  const std::int64_t base = c->Exec("SELECT COALESCE(MAX(uid),0) FROM accounts").Int(0, 0);
  // One transaction per batch: 12000 accounts commit as 5000, 5000 and 2000. An error undoes the
  // current batch only, and those before it remain.
  constexpr std::uint32_t kBatch = 5000;
  for (std::uint32_t done = 0; done < count;) {
    PgTransaction tx(*c);
    for (std::uint32_t i = 0; i < kBatch && done < count; ++i, ++done) {
      char name[32], nick[32];
      std::snprintf(name, sizeof name, "seed%lld", static_cast<long long>(base + done + 1));
      std::snprintf(nick, sizeof nick, "s%lld", static_cast<long long>(base + done + 1));
      // An account seeded with kills also gets a sequence number and one game. No ranking
      // notification is sent for seeded accounts.
      const std::int64_t kills = kills_of(done);
      c->Exec(
          "INSERT INTO accounts(name, pwhash, nick, kills, kills_seq, games, created) VALUES($1,$2,$3,$4::BIGINT,"
          "CASE WHEN $4::BIGINT>0 THEN nextval('kills_seq_gen') ELSE 0 END,$5,$6)",
          PgParams()
              .Add(std::string(name))
              .Add(password_hash)
              .Add(std::string(nick))
              .Add(kills)
              .Add(std::int64_t{kills > 0 ? 1 : 0})
              .Add(now));
    }
    tx.Commit();
  }
}

}  // namespace ferrox::account
