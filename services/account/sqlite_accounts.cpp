/*
 * Keeps player accounts, failed sign-ins, locks, sessions and match results in SQLite. Each store
 * method except StoreSession, which borrows its caller's lock, takes Locked first, so calls run
 * one at a time on the single connection. Methods that write then open a Transaction: leaving
 * before Commit, by return or StoreError, undoes what that transaction wrote. Being declared
 * later, the transaction rolls back before Locked resets the statements and frees the mutex. Rows
 * are copied out into plain values before that reset, so results outlive the lock.
 */
#include <cstdio>

#include "services/account/clock.h"
#include "services/account/sqlite_plumbing.h"
#include "services/account/sqlite_store.h"

// Accounts, sign-in bookkeeping, sessions and match results.
namespace ferrox::account {

// ReadAccount picks these columns by position, uid at 0 to created at 13, so a change here needs
// the same change there. It is a macro so that it joins the neighbouring SQL literals at compile
// time.
#define ACCOUNT_COLUMNS                                                                             \
  "uid, name, pwhash, COALESCE(nick,''), gender, icon, kills, kills_seq, wins, games, login_days, " \
  "last_login_day, locked_until, created"

namespace {
// Needs a statement that Step has just left on a row; it does not step itself.
AccountRecord ReadAccount(SqliteStore::Stmt& s) {
  AccountRecord a;
  a.uid = static_cast<Uid>(s.Int(0));
  a.name = s.Text(1);
  a.password_hash = s.Text(2);
  a.nick = s.Text(3);
  a.gender = static_cast<std::uint32_t>(s.Int(4));
  a.icon = static_cast<std::uint32_t>(s.Int(5));
  a.kills = s.Int(6);
  a.kills_seq = s.Int(7);
  a.wins = s.Int(8);
  a.games = s.Int(9);
  a.login_days = s.Int(10);
  a.last_login_day = s.Int(11);
  a.locked_until = s.Int(12);
  a.created = s.Int(13);
  return a;
}
}  // namespace

// The lookup and the insert share one immediate transaction, so no other connection can take the
// name in between. A taken name thus comes back as NameTaken instead of a StoreError from the
// UNIQUE constraint.
CreateAccountResult SqliteStore::CreateAccount(const std::string& name, const std::string& password_hash,
                                               std::int64_t now, Uid* uid_out) {
  Locked lock(*this);
  Transaction tx(lock);
  auto& find = Prepare(lock, "SELECT 1 FROM accounts WHERE name=?");
  find.Bind(name);
  if (find.Step()) return CreateAccountResult::NameTaken;
  auto& ins = Prepare(lock, "INSERT INTO accounts(name, pwhash, created) VALUES(?,?,?)");
  ins.Bind(name).Bind(password_hash).Bind(now).Run();
  // uid is the table's INTEGER PRIMARY KEY, hence its rowid. It must be read before another insert
  // on this connection replaces the value.
  if (uid_out) *uid_out = static_cast<Uid>(sqlite3_last_insert_rowid(lock.Db()));
  tx.Commit();
  return CreateAccountResult::Created;
}

std::optional<AccountRecord> SqliteStore::FindByName(const std::string& name) {
  Locked lock(*this);
  auto& s = Prepare(lock, "SELECT " ACCOUNT_COLUMNS " FROM accounts WHERE name=?");
  s.Bind(name);
  if (!s.Step()) return std::nullopt;
  return ReadAccount(s);
}

std::optional<AccountRecord> SqliteStore::FindById(Uid uid) {
  Locked lock(*this);
  auto& s = Prepare(lock, "SELECT " ACCOUNT_COLUMNS " FROM accounts WHERE uid=?");
  s.Bind(uid);
  if (!s.Step()) return std::nullopt;
  return ReadAccount(s);
}

// A nick can be set once: an account that has one is turned down before the new nick is even
// looked up. Gender and icon are stored only along with it.
SetNickResult SqliteStore::SetNick(Uid uid, const std::string& nick, std::uint32_t gender, std::uint32_t icon,
                                   AccountRecord* after) {
  Locked lock(*this);
  Transaction tx(lock);
  auto& cur = Prepare(lock, "SELECT COALESCE(nick,'') FROM accounts WHERE uid=?");
  cur.Bind(uid);
  if (!cur.Step()) return SetNickResult::NoAccount;
  // NULL and the empty string both count as having no nick yet.
  if (!cur.Text(0).empty()) return SetNickResult::AlreadyHasNick;
  auto& taken = Prepare(lock, "SELECT 1 FROM accounts WHERE nick=?");
  taken.Bind(nick);
  if (taken.Step()) return SetNickResult::NickTaken;
  Prepare(lock, "UPDATE accounts SET nick=?, gender=?, icon=? WHERE uid=?")
      .Bind(nick)
      .Bind(gender)
      .Bind(icon)
      .Bind(uid)
      .Run();
  // Read back inside the transaction, so the caller gets the row exactly as this call leaves it.
  if (after) {
    auto& s = Prepare(lock, "SELECT " ACCOUNT_COLUMNS " FROM accounts WHERE uid=?");
    s.Bind(uid);
    if (s.Step()) *after = ReadAccount(s);
  }
  tx.Commit();
  return SetNickResult::Stored;
}

// Adds the failure, drops those outside the window, then tests two limits: failures from this
// address, which lock the account for that address only, and failures from all addresses, which
// slow the whole account.
LoginFailure SqliteStore::RecordLoginFailure(Uid uid, const std::string& address, std::int64_t now,
                                             const LockPolicy& policy) {
  Locked lock(*this);
  Transaction tx(lock);
  Prepare(lock, "INSERT INTO login_failures(uid, at, addr) VALUES(?,?,?)").Bind(uid).Bind(now).Bind(address).Run();
  // With now 1000 and a window of 600, rows at 400 or earlier go and 401 stays.
  Prepare(lock, "DELETE FROM login_failures WHERE uid=? AND at<=?").Bind(uid).Bind(now - policy.window).Run();
  // Resetting after the read ends each count before the deletes and updates that follow.
  auto count = [&](const char* sql, bool by_address) {
    auto& s = Prepare(lock, sql);
    s.Bind(uid);
    if (by_address) s.Bind(address);
    const std::int64_t n = s.Step() ? s.Int(0) : 0;
    s.Reset();
    return n;
  };
  LoginFailure outcome = LoginFailure::Counted;
  // The failure inserted above is included, so a threshold of 5 locks on the fifth failure, not
  // the sixth.
  if (count("SELECT COUNT(*) FROM login_failures WHERE uid=? AND addr=?", true) >= policy.threshold) {
    // Clears this account's expired locks for all addresses, so they do not pile up.
    Prepare(lock, "DELETE FROM login_locks WHERE uid=? AND until<=?").Bind(uid).Bind(now).Run();
    Prepare(lock, "INSERT OR REPLACE INTO login_locks(uid, addr, until) VALUES(?,?,?)")
        .Bind(uid)
        .Bind(address)
        .Bind(now + policy.lock_seconds)
        .Run();
    // The address starts again from zero once its lock ends. These rows also no longer count
    // towards the account-wide limit below.
    Prepare(lock, "DELETE FROM login_failures WHERE uid=? AND addr=?").Bind(uid).Bind(address).Run();
    outcome = LoginFailure::AddressLocked;
  }
  // Catches failures spread over many addresses: with a threshold of 5 and a slow threshold of 20,
  // four failures from each of five addresses lock no address but slow the account. The rows stay,
  // so another failure while the count is still at the limit moves locked_until forward again.
  if (count("SELECT COUNT(*) FROM login_failures WHERE uid=?", false) >= policy.slow_threshold) {
    Prepare(lock, "UPDATE accounts SET locked_until=? WHERE uid=?").Bind(now + policy.slow_seconds).Bind(uid).Run();
    // When both limits are hit, the address lock is the one reported.
    if (outcome == LoginFailure::Counted) outcome = LoginFailure::AccountSlowed;
  }
  tx.Commit();
  return outcome;
}

// Covers the per-address lock only; the account-wide one is locked_until in AccountRecord. Returns
// 0 if there is none, and a lock whose end equals now is already over.
std::int64_t SqliteStore::LockedUntil(Uid uid, const std::string& address, std::int64_t now) {
  Locked lock(*this);
  auto& s = Prepare(lock, "SELECT until FROM login_locks WHERE uid=? AND addr=? AND until>?");
  s.Bind(uid).Bind(address).Bind(now);
  return s.Step() ? s.Int(0) : 0;
}

// Failure clean-up, the day count and the new session commit together, so a sign-in is never half
// recorded. The uid must belong to an account: without a row the returned record stays
// default-constructed.
AccountRecord SqliteStore::RecordLoginSuccess(Uid uid, std::int64_t now, const std::string& token_hash,
                                              std::int64_t expires) {
  Locked lock(*this);
  Transaction tx(lock);
  const std::int64_t day = UtcDay(now);
  Prepare(lock, "DELETE FROM login_failures WHERE uid=?").Bind(uid).Run();
  // The comparison yields 0 or 1 and sees the old last_login_day, as SET expressions read the row
  // before the update. Going from day 100 to 101 adds one, a second sign-in on day 101 adds
  // nothing, and a gap of several days still adds one. The column default of -1 lets a first
  // sign-in count.
  Prepare(lock, "UPDATE accounts SET login_days=login_days+(last_login_day<>?1), last_login_day=?1 WHERE uid=?2")
      .Bind(day)
      .Bind(uid)
      .Run();
  StoreSession(lock, uid, now, token_hash, expires);
  auto& s = Prepare(lock, "SELECT " ACCOUNT_COLUMNS " FROM accounts WHERE uid=?");
  s.Bind(uid);
  AccountRecord rec;
  if (s.Step()) rec = ReadAccount(s);
  tx.Commit();
  return rec;
}

void SqliteStore::OpenSession(Uid uid, std::int64_t now, const std::string& token_hash, std::int64_t expires) {
  Locked lock(*this);
  Transaction tx(lock);
  StoreSession(lock, uid, now, token_hash, expires);
  tx.Commit();
}

// Runs inside the caller's transaction. Expired sessions of all players are purged here, on each
// new session, while other live sessions of the same uid are kept.
void SqliteStore::StoreSession(const Locked& lock, Uid uid, std::int64_t now, const std::string& token_hash,
                               std::int64_t expires) {
  Prepare(lock, "DELETE FROM sessions WHERE expires<=?").Bind(now).Run();
  // Bound as a blob because SQLite never treats a TEXT value as equal to a BLOB; FindSession has
  // to bind it the same way.
  Prepare(lock, "INSERT OR REPLACE INTO sessions(token_hash, uid, expires) VALUES(?,?,?)")
      .BindBlob(token_hash)
      .Bind(uid)
      .Bind(expires)
      .Run();
}

// Returns 0 when the token is unknown or expired. No account has that uid, since AUTOINCREMENT
// starts at 1.
Uid SqliteStore::FindSession(const std::string& token_hash, std::int64_t now) {
  Locked lock(*this);
  auto& s = Prepare(lock, "SELECT uid FROM sessions WHERE token_hash=? AND expires>?");
  s.BindBlob(token_hash).Bind(now);
  return s.Step() ? static_cast<Uid>(s.Int(0)) : 0;
}

// Applies the whole batch or nothing. On entry next_seq holds the last number given out, not the
// next free one; it and applied are written only after the commit, so a StoreError leaves both as
// they were.
bool SqliteStore::ApplyResults(std::span<const MatchResult> results, std::int64_t* next_seq,
                               std::vector<MatchApplied>* applied) {
  Locked lock(*this);
  std::int64_t seq = *next_seq;
  std::vector<MatchApplied> out;
  out.reserve(results.size());
  {
    Transaction tx(lock);
    for (const MatchResult& r : results) {
      MatchApplied a;
      // Used up only by a result with kills. Starting from 40, kills of 3, 0 and 2 give 41, no
      // change, and 42, and next_seq ends at 42.
      const std::int64_t candidate = seq + 1;
      auto& up = Prepare(lock,
                         "UPDATE accounts SET games=games+1, wins=wins+?1, kills=kills+?2, "
                         "kills_seq=CASE WHEN ?2>0 THEN ?3 ELSE kills_seq END WHERE uid=?4 "
                         "RETURNING COALESCE(nick,''), kills, kills_seq");
      up.Bind(r.win ? 1 : 0).Bind(static_cast<std::int64_t>(r.kills)).Bind(candidate).Bind(r.uid);
      if (up.Step()) {
        a.found = true;
        a.nick = up.Text(0);
        a.kills = up.Int(1);
        a.kills_seq = up.Int(2);
        // Steps the RETURNING statement to its end; SQLite refuses to commit while a writing
        // statement is still active.
        up.Run();
        if (r.kills > 0) seq = candidate;
        Prepare(lock, "INSERT INTO match_results(uid, win, kills, at) VALUES(?,?,?,?)")
            .Bind(r.uid)
            .Bind(r.win ? 1 : 0)
            .Bind(static_cast<std::int64_t>(r.kills))
            .Bind(r.at)
            .Run();
      }
      // Pushed for unknown accounts too, so applied[i] always belongs to results[i].
      out.push_back(std::move(a));
    }
    tx.Commit();
  }
  *next_seq = seq;
  *applied = std::move(out);
  return true;
}

// Rows come in no set order, so ranking them is up to the caller. Accounts whose nick is NULL are
// left out.
std::vector<RankRow> SqliteStore::LoadRanking() {
  Locked lock(*this);
  std::vector<RankRow> rows;
  auto& s = Prepare(lock, "SELECT uid, nick, kills, kills_seq FROM accounts WHERE nick IS NOT NULL");
  while (s.Step()) rows.push_back({static_cast<Uid>(s.Int(0)), s.Text(1), s.Int(2), s.Int(3)});
  return rows;
}

// Gives the last number stored, which is what ApplyResults expects in next_seq. An empty table
// gives 0.
std::int64_t SqliteStore::MaxKillsSeq() {
  Locked lock(*this);
  auto& s = Prepare(lock, "SELECT COALESCE(MAX(kills_seq),0) FROM accounts");
  return s.Step() ? s.Int(0) : 0;
}

// Inserts in batches, as one commit per row would mean one fsync per row: a count of 45000 takes
// three commits, of 20000, 20000 and 5000. If a batch fails, the earlier ones stay. Numbering goes
// on from the highest uid and kills_seq found at the start.
void SqliteStore::SeedAccounts(std::uint32_t count, const std::string& password_hash,
                               std::int64_t (*kills_of)(std::uint32_t), std::int64_t now) {
  Locked lock(*this);
  constexpr std::uint32_t kBatch = 20000;
  auto& maxid = Prepare(lock, "SELECT COALESCE(MAX(uid),0) FROM accounts");
  std::int64_t base = maxid.Step() ? maxid.Int(0) : 0;
  // Ends the read now; left on its row, the statement would hold its snapshot open through all the
  // batches.
  maxid.Reset();
  auto& seq = Prepare(lock, "SELECT COALESCE(MAX(kills_seq),0) FROM accounts");
  std::int64_t next_seq = seq.Step() ? seq.Int(0) : 0;
  seq.Reset();
  for (std::uint32_t done = 0; done < count;) {
    Transaction tx(lock);
    for (std::uint32_t i = 0; i < kBatch && done < count; ++i, ++done) {
      char name[32], nick[32];
      std::snprintf(name, sizeof name, "seed%lld", static_cast<long long>(base + done + 1));
      std::snprintf(nick, sizeof nick, "s%lld", static_cast<long long>(base + done + 1));
      // Passes the zero-based position in this run, not the uid. Only a positive result takes a
      // kills_seq number and counts as one game.
      std::int64_t kills = kills_of(done);
      Prepare(lock,
              "INSERT INTO accounts(name, pwhash, nick, kills, kills_seq, games, created) "
              "VALUES(?,?,?,?,?,?,?)")
          .Bind(std::string(name))
          .Bind(password_hash)
          .Bind(std::string(nick))
          .Bind(kills)
          .Bind(kills > 0 ? ++next_seq : 0)
          .Bind(kills > 0 ? 1 : 0)
          .Bind(now)
          .Run();
    }
    tx.Commit();
  }
}

}  // namespace ferrox::account
