/*
 * Carries out the account operations over a store, an in-memory ranking and a password hasher: it
 * checks input, makes the store call and turns the store's result into a code plus a reason for
 * the log. Account data lives in the store, while places come from the ranking, so nickname and
 * match-result writes are followed by an upsert there. LoadRanking has to run before results are
 * applied, because it sets the sequence they continue from. Sessions are stored and looked up by
 * token hash, and the plain token leaves only in the outcome.
 */
#include "services/account/account_service.h"

#include "services/account/name_rules.h"
#include "services/account/store_error.h"

namespace ferrox::account {

AccountService::AccountService(AccountStore& store, RankIndex& ranking, const PasswordHasher& hasher,
                               const Clock& clock, ServiceConfig config)
    : m_store(store), m_ranking(ranking), m_hasher(hasher), m_clock(clock), m_config(config) {}

// The watch callbacks capture `this`. Passing empty functions makes the store wait until no
// callback is running, so none can touch a destroyed service. The store must therefore outlive
// this object.
AccountService::~AccountService() { m_store.WatchRanking(nullptr, nullptr); }

void AccountService::LoadRanking() {
  m_ranking.Rebuild(m_store.LoadRanking());
  // Continues from the highest stored sequence, say 40. Starting again at 0 would make new results
  // look older than rows already ranked, and the index ignores stale updates.
  m_last_seq = m_store.MaxKillsSeq();
  // Other servers on the same database move players too; stale updates are
  // ignored by the index, so this server's own arriving again does no harm.
  m_store.WatchRanking([this](const RankRow& r) { m_ranking.Upsert(r.uid, r.nick, r.kills, r.kills_seq); },
                       [this] { m_ranking.Rebuild(m_store.LoadRanking()); });
}

// The figures come from the record passed in and the place from the ranking at this moment, so the
// two can differ briefly while results are being applied.
Profile AccountService::MakeProfile(AccountRecord rec) const {
  Profile p;
  p.place = m_ranking.PlaceOf(rec.uid);
  p.account = std::move(rec);
  return p;
}

std::optional<Profile> AccountService::GetProfile(Uid uid) {
  auto rec = m_store.FindById(uid);
  if (!rec) return std::nullopt;
  return MakeProfile(std::move(*rec));
}

RegisterOutcome AccountService::Register(const std::string& name, const std::string& digest) {
  RegisterOutcome out;
  if (!IsValidAccountName(name)) {
    out.code = codes::kRegisterNameError;
    out.why = "name refused";
    return out;
  }
  if (!IsValidPasswordDigest(digest)) {
    out.code = codes::kRegisterFailure;
    out.why = "password field is not a digest";
    return out;
  }
  // Cheap pre-check so a taken name does not cost a hash; the insert checks again.
  if (m_store.FindByName(name)) {
    out.code = codes::kRegisterRepeat;
    out.why = "name taken";
    return out;
  }
  std::string hash = m_hasher.Hash(digest);
  // An empty string is how the hasher reports failure; stopping here keeps an account without a
  // usable hash from being created.
  if (hash.empty()) {
    out.code = codes::kRegisterFailure;
    out.why = "hashing failed";
    return out;
  }
  Uid uid = 0;
  const std::int64_t now = m_clock.NowUnix();
  // Two registrations of one name can both pass the pre-check; the insert decides, and the loser
  // gets the same answer as for a name found taken earlier.
  if (m_store.CreateAccount(name, hash, now, &uid) == CreateAccountResult::NameTaken) {
    out.code = codes::kRegisterRepeat;
    out.why = "name taken";
    return out;
  }
  // The registering connection is signed in: the session services that check
  // one (the room server, social requests) must not need a login on top.
  out.token = NewSessionToken();
  m_store.OpenSession(uid, now, TokenHash(out.token), now + m_config.session_ttl);
  out.code = codes::kRegisterSuccess;
  out.profile = GetProfile(uid);
  out.why = "created uid " + std::to_string(uid);
  return out;
}

// Every refusal leaves the default kLoginFailure code, so the caller sees one failure code and
// only `why` tells the cases apart.
LoginOutcome AccountService::Login(const std::string& name, const std::string& digest, const std::string& source) {
  LoginOutcome out;
  auto rec = m_store.FindByName(name);
  if (!rec) {
    // Same cost as a real check, so timing does not reveal which names exist.
    (void)m_hasher.Verify(digest, m_hasher.DummyHash());
    out.why = "unknown name";
    return out;
  }
  const std::int64_t now = m_clock.NowUnix();
  // Checked before the password, so a locked attempt is refused even with the right one, and is
  // not counted as another failure. With a 600 second lock set at 1000, an attempt at 1599 is
  // refused and one at 1600 goes on.
  if (now < m_store.LockedUntil(rec->uid, source, now)) {
    out.why = "locked out";
    return out;
  }
  if (now < rec->locked_until) {
    out.why = "slowed down: too many failures from everywhere";
    return out;
  }
  if (!m_hasher.Verify(digest, rec->password_hash)) {
    // Filled by position, so the order must match LockPolicy's fields; `window` and `lock_seconds`
    // share a type, and swapping them would still compile.
    const LockPolicy policy{m_config.lock_threshold, m_config.lock_window, m_config.lock_seconds,
                            m_config.slow_threshold, m_config.slow_seconds};
    switch (m_store.RecordLoginFailure(rec->uid, source, now, policy)) {
      case LoginFailure::Counted:
        out.why = "wrong password";
        break;
      case LoginFailure::AddressLocked:
        out.why = "wrong password, account locked for this address";
        break;
      case LoginFailure::AccountSlowed:
        out.why = "wrong password, account slowed down";
        break;
    }
    return out;
  }
  out.token = NewSessionToken();
  // The profile is built from the returned record, since `rec` was read before this sign-in was
  // counted.
  AccountRecord after = m_store.RecordLoginSuccess(rec->uid, now, TokenHash(out.token), now + m_config.session_ttl);
  out.code = codes::kLoginSuccess;
  out.why = "uid " + std::to_string(after.uid);
  out.profile = MakeProfile(std::move(after));
  return out;
}

NickOutcome AccountService::RegisterNick(Uid uid, const std::string& nick, std::uint32_t gender, std::uint32_t icon) {
  NickOutcome out;
  auto rec = m_store.FindById(uid);
  if (!rec) {
    out.why = "unknown uid";
    return out;
  }
  // Answers the common case early. SetNick reports AlreadyHasNick too, which covers two requests
  // for one account arriving together.
  if (!rec->nick.empty()) {
    out.code = codes::kNickHasOne;
    out.why = "already has a nickname";
    return out;
  }
  if (!IsValidNick(nick)) {
    out.code = codes::kNickRefused;
    out.why = "nickname refused by the form rule";
    return out;
  }
  AccountRecord after;
  switch (m_store.SetNick(uid, nick, gender, icon, &after)) {
    case SetNickResult::Stored:
      // Players without a nickname are not ranked, so this is where one enters, bringing along
      // kills stored earlier.
      m_ranking.Upsert(uid, after.nick, after.kills, after.kills_seq);
      out.code = codes::kNickSuccess;
      out.why = "stored";
      break;
    case SetNickResult::AlreadyHasNick:
      out.code = codes::kNickHasOne;
      out.why = "already has a nickname";
      break;
    case SetNickResult::NickTaken:
      out.code = codes::kNickTaken;
      out.why = "taken";
      break;
    case SetNickResult::NoAccount:
      out.why = "unknown uid";
      break;
  }
  return out;
}

// SessionOwner returns 0 for no session, so without the `uid != 0` test a dead token would match
// uid 0.
bool AccountService::CheckSession(const std::string& token, Uid uid) { return uid != 0 && SessionOwner(token) == uid; }

Uid AccountService::SessionOwner(const std::string& token) {
  if (token.empty()) return 0;
  return m_store.FindSession(TokenHash(token), m_clock.NowUnix());
}

void AccountService::ApplyResults(std::span<const MatchResult> results, std::vector<std::uint32_t>* places,
                                  std::vector<bool>* stored) {
  std::vector<MatchApplied> applied;
  // Works on a copy, so m_last_seq stays unchanged if the store throws.
  std::int64_t seq = m_last_seq;
  m_store.ApplyResults(results, &seq, &applied);
  m_last_seq = seq;
  // `applied` is read by the same index as `results`. For a ranked player, an unknown uid and a
  // player without a nickname, `places` ends as {place, 0, 0} and `stored` as {true, false, true}.
  places->assign(results.size(), 0);
  for (size_t i = 0; i < results.size(); ++i) {
    const MatchApplied& a = applied[i];
    if (!a.found || a.nick.empty()) continue;
    m_ranking.Upsert(results[i].uid, a.nick, a.kills, a.kills_seq);
  }
  // Places after the whole batch moved, so each answer reflects its own commit.
  for (size_t i = 0; i < results.size(); ++i)
    if (applied[i].found) (*places)[i] = m_ranking.PlaceOf(results[i].uid);
  if (stored) {
    stored->assign(results.size(), false);
    for (size_t i = 0; i < results.size(); ++i) (*stored)[i] = applied[i].found;
  }
}

SocialResult AccountService::ApplyFriend(Uid self, Uid target) {
  return m_store.ApplyFriend(self, target, m_clock.NowUnix(), m_config.social);
}

SocialResult AccountService::AgreeFriend(std::uint32_t apply_id, Uid self) {
  return m_store.AgreeFriend(apply_id, self, m_clock.NowUnix());
}

SocialResult AccountService::RefuseFriend(std::uint32_t apply_id, Uid applicant, Uid refuser) {
  return m_store.RefuseFriend(apply_id, applicant, refuser, m_clock.NowUnix());
}

SocialResult AccountService::RemoveFriend(Uid self, Uid friend_id) {
  return m_store.RemoveFriend(self, friend_id, m_clock.NowUnix());
}

SocialResult AccountService::Chat(Uid self, Uid friend_id, const std::string& text) {
  // Validity is tested first, so characters are counted only in well-formed text. The limit here
  // is in characters, whereas Invite limits the room name in bytes.
  if (!IsValidUtf8(text) || CodePoints(text) > kMaxChatChars) return SocialResult::BadText;
  return m_store.SendNotice(NoticeKind::Chat, self, friend_id, text, 0, m_clock.NowUnix());
}

SocialResult AccountService::Invite(Uid self, Uid friend_id, const std::string& room, std::uint32_t game_type) {
  if (room.size() > kMaxRoomNameBytes || !IsValidUtf8(room)) return SocialResult::BadText;
  return m_store.SendNotice(NoticeKind::InviteGame, self, friend_id, room, game_type, m_clock.NowUnix());
}

const char* SocialResultName(SocialResult r) {
  switch (r) {
    case SocialResult::Done:
      return "done";
    case SocialResult::NoAccount:
      return "dropped: unknown account";
    case SocialResult::Self:
      return "dropped: names the sender";
    case SocialResult::AlreadyFriends:
      return "dropped: already friends";
    case SocialResult::NotFriends:
      return "dropped: not friends";
    case SocialResult::Duplicate:
      return "dropped: application already pending";
    case SocialResult::TooManyPending:
      return "dropped: too many pending applications";
    case SocialResult::NoApplication:
      return "dropped: no such pending application";
    case SocialResult::BadText:
      return "dropped: text too long or not UTF-8";
  }
  // Reached only by a value outside the enum; the switch has no default, so compilers can warn
  // when a new result lacks a name.
  return "?";
}

}  // namespace ferrox::account
