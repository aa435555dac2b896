#include "services/account/request_dispatch.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "account/account.pb.h"
#include "account/enums.pb.h"
#include "account/friend.pb.h"
#include "account/rank.pb.h"
#include "client/net/wire/catalogue.h"
#include "client/net/wire/extra_fields.h"
#include "client/net/wire/pak_head.h"
#include "client/net/wire/proto_codec.h"
#include "services/account/store_error.h"

namespace ferrox::account {

namespace pv = ::ProtocolVo;
using google::protobuf::Message;
using wire::CatalogueEntry;

// How a request is started: on which lane its handler runs and how the reply
// reaches `done`. `entry` is the request's catalogue entry (its id answers).
struct RequestDispatch::Route {
  const google::protobuf::Descriptor* (*request)();
  void (*start)(const Call& call, const CatalogueEntry& entry, std::unique_ptr<Message> req, ReplyFn done);
};

// What a handler's start may use besides the request.
struct RequestDispatch::Call {
  const DispatchContext& ctx;
  std::atomic<int>& hashing;                // sign-ins queued or hashing
  std::atomic<std::uint64_t>& sessionless;  // social requests served without a session
  std::string_view source;                  // the peer's address
};

namespace {

std::uint32_t Clamp32(std::int64_t v) {
  if (v < 0) return 0;
  return v > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(v);
}

// Appends one framed packet; false when the message cannot be encoded or does not fit.
bool AppendPacket(std::string* out, std::uint16_t id, const Message& msg) {
  std::string body;
  std::string error;
  if (!wire::EncodeMessage(msg, &body, &error) || body.size() + kPakHeadSize > kMaxPacket) return false;
  std::uint8_t head[kPakHeadSize];
  WriteU16Le(head, static_cast<std::uint16_t>(body.size() + kPakHeadSize));
  WriteU16Le(head + 2, id);
  out->append(reinterpret_cast<char*>(head), sizeof head);
  out->append(body);
  return true;
}

Reply One(const CatalogueEntry& entry, const Message& msg, std::string result) {
  Reply r;
  r.ok = AppendPacket(&r.packets, entry.id, msg);
  r.result = r.ok ? std::move(result) : "reply does not encode";
  return r;
}

// The reply type's empty message: the answer of requests that carry nothing back.
Reply Empty(const CatalogueEntry& entry, std::string result) { return One(entry, *entry.response, std::move(result)); }

// The catalogue id whose reply is the profile (it follows a sign-in).
std::uint16_t ProfileId() {
  static const std::uint16_t id = [] {
    for (const CatalogueEntry& e : wire::Catalogue())
      if (e.response->GetDescriptor() == pv::S2CUpdatePlayerInfo::descriptor()) return e.id;
    return std::uint16_t{0};
  }();
  return id;
}

void FillProfile(const Profile& p, pv::S2CUpdatePlayerInfo* m) {
  const AccountRecord& a = p.account;
  if (!a.nick.empty()) m->set_nick(a.nick);
  m->set_gender(a.gender);
  m->set_uid(a.uid);
  m->set_icon(a.icon);
  m->set_killplayercount(Clamp32(a.kills));
  m->set_wingamecount(Clamp32(a.wins));
  m->set_totalgamecount(Clamp32(a.games));
  m->set_logincount(Clamp32(a.login_days));
  m->set_rankid(p.place);
}

void FillNotice(const Notice& n, pv::proFRXAplyFriendInfo* m) {
  m->set_userid(n.userid);
  m->set_usernick(n.usernick);
  m->set_firendid(n.firendid);
  m->set_friendnick(n.friendnick);
  m->set_aplyid(n.aplyid);
  m->set_createtime(Clamp32(n.created));
  m->set_message(n.message);
  m->set_mailtype(static_cast<std::uint32_t>(n.kind));
  m->set_isread(n.is_read);
  m->set_mailid(n.mailid);
  m->set_gametype(n.game_type);
}

// Drops the oldest entries of the longest list until the reply fits one packet.
template <class Msg>
int TrimToFit(Msg* msg, std::initializer_list<google::protobuf::RepeatedPtrField<pv::proFRXAplyFriendInfo>*> lists) {
  int dropped = 0;
  while (wire::EncodedSize(*msg) + kPakHeadSize > kMaxPacket) {
    auto* longest =
        *std::max_element(lists.begin(), lists.end(), [](auto* a, auto* b) { return a->size() < b->size(); });
    if (longest->empty()) break;
    longest->RemoveLast();
    ++dropped;
  }
  return dropped;
}

// Login and registration answer alike: the result code, then the profile when signed in.
template <class Msg>
Reply SignInReply(const CatalogueEntry& entry, const Msg& m, std::uint32_t code, const std::string& why,
                  const std::optional<Profile>& profile) {
  Reply r = One(entry, m, std::to_string(code) + " (" + why + ")");
  if (r.ok && profile) {
    pv::S2CUpdatePlayerInfo p;
    FillProfile(*profile, &p);
    r.ok = AppendPacket(&r.packets, ProfileId(), p);
  }
  return r;
}

// ---- handlers: one per request, each building its reply ----

Reply Login(AccountService& svc, const CatalogueEntry& e, const pv::C2SAccountLogin& req, const std::string& source) {
  LoginOutcome o = svc.Login(req.szaccounts(), req.szpassword(), source);
  pv::S2CAccountLogin m;
  m.set_bsuccess(o.code);
  if (o.profile && !o.profile->account.nick.empty()) m.set_nick(o.profile->account.nick);
  if (!o.token.empty()) m.set_szsession(o.token);
  return SignInReply(e, m, o.code, o.why, o.profile);
}

Reply RefuseLogin(const CatalogueEntry& e, const std::string& why) {
  pv::S2CAccountLogin m;
  m.set_bsuccess(codes::kLoginFailure);
  return One(e, m, std::to_string(codes::kLoginFailure) + " (" + why + ")");
}

Reply Register(AccountService& svc, const CatalogueEntry& e, const pv::C2SRegisterAccount& req, const std::string&) {
  RegisterOutcome o = svc.Register(req.szaccount(), req.szpassword());
  pv::S2CRegisterAccount m;
  m.set_bsuccess(o.code);
  if (!o.token.empty()) m.set_szsession(o.token);
  return SignInReply(e, m, o.code, o.why, o.profile);
}

Reply RefuseRegister(const CatalogueEntry& e, const std::string& why) {
  pv::S2CRegisterAccount m;
  m.set_bsuccess(codes::kRegisterFailure);
  return One(e, m, std::to_string(codes::kRegisterFailure) + " (" + why + ")");
}

Reply GameVersion(AccountService& svc, const CatalogueEntry& e, const pv::C2SGameVersion&) {
  const ServiceConfig& c = svc.Config();
  pv::S2CGameVersionResult m;
  m.set_mainversion(c.main_version);
  m.set_subversion(c.sub_version);
  m.set_bchecksub(c.check_sub);
  return One(e, m, "ok");
}

// Requests the client never needs an answer of substance to.
Reply Acknowledge(AccountService&, const CatalogueEntry& e, const Message&) { return Empty(e, "ok"); }

Reply Cdkey(AccountService&, const CatalogueEntry& e, const pv::C2SGetCdkeyPackages&) {
  pv::S2CGetCdkeyPackages m;
  m.set_bsuccess(pv::GetCdkeyPackagesResult_CdkeyError);
  return One(e, m, std::to_string(pv::GetCdkeyPackagesResult_CdkeyError) + " (no gift codes)");
}

// Carries no account and no session: nobody to describe.
Reply PlayerInfo(AccountService&, const CatalogueEntry& e, const pv::C2SGetPlayerInfo&) {
  return Empty(e, "empty profile (request names no account)");
}

Reply SessionLogin(AccountService& svc, const CatalogueEntry& e, const pv::C2SSessionLogin& req) {
  bool ok = svc.CheckSession(req.session(), req.uid());
  pv::S2CSessionLogin m;
  m.set_result(ok ? pv::SessionLoginResult_Success : pv::SessionLoginResult_Failure);
  return One(e, m, ok ? "1 (valid)" : "2 (no such live session)");
}

Reply CacheSession(AccountService& svc, const CatalogueEntry& e, const pv::C2SCacheSession& req) {
  bool ok = svc.CheckSession(req.session(), req.uid());
  pv::S2CCacheSession m;
  if (ok) {
    m.set_session(req.session());
    m.set_uid(req.uid());
  }
  return One(e, m, ok ? "valid" : "no such live session");
}

Reply NickRegister(AccountService& svc, const CatalogueEntry& e, const pv::C2SNickRegister& req) {
  NickOutcome o = svc.RegisterNick(req.userid(), req.nick(), req.gender(), req.icon());
  pv::S2CNickRegister m;
  m.set_result(o.code);
  return One(e, m, std::to_string(o.code) + " (" + o.why + ")");
}

Reply RankList(AccountService& svc, const CatalogueEntry& e, const pv::C2SRankListInfo& req) {
  pv::S2CRankListResult m;
  for (const RankEntry& r : svc.RankPage(req.page())) {
    auto* u = m.add_ranklist();
    u->set_rankid(r.place);
    u->set_nick(r.nick);
    u->set_killcount(Clamp32(r.kills));
  }
  return One(e, m, std::to_string(m.ranklist_size()) + " entries");
}

Reply RankId(AccountService& svc, const CatalogueEntry& e, const pv::C2CRankIdInfo& req) {
  pv::S2CRankIdInfoResult m;
  m.set_rankid(svc.PlaceOf(req.userid()));
  return One(e, m, "place " + std::to_string(m.rankid()));
}

// Social handlers get `caller`: the account whose live session the request
// carries, or 0 for an old-style request without one.
Reply FriendList(AccountService& svc, const CatalogueEntry& e, const pv::C2SFRXFreindListInfo& req, Uid) {
  pv::S2CFRXFreindListResult m;
  for (const FriendEntry& f : svc.Friends(req.selfid())) {
    auto* u = m.add_userlist();
    u->set_userid(f.uid);
    u->set_nick(f.nick);
  }
  int dropped = 0;
  while (wire::EncodedSize(m) + kPakHeadSize > kMaxPacket) {
    m.mutable_userlist()->RemoveLast();
    ++dropped;
  }
  return One(e, m,
             std::to_string(m.userlist_size()) + " friends" +
                 (dropped ? ", " + std::to_string(dropped) + " left out to fit" : ""));
}

Reply NoticeListsOf(AccountService& svc, const CatalogueEntry& e, const pv::C2SFRXGetFriendAplyListInfo& req, Uid) {
  NoticeLists lists = svc.Notices(req.selfid());
  pv::S2CFRXgetFriendAplyListResult m;
  for (const Notice& n : lists.apply) FillNotice(n, m.add_aplylist());
  for (const Notice& n : lists.agree) FillNotice(n, m.add_agreelist());
  for (const Notice& n : lists.refuse) FillNotice(n, m.add_refuselist());
  for (const Notice& n : lists.message) FillNotice(n, m.add_messagelist());
  for (const Notice& n : lists.invite) FillNotice(n, m.add_invatelist());
  for (const Notice& n : lists.remove) FillNotice(n, m.add_removefriend());
  int dropped = TrimToFit(&m, {m.mutable_aplylist(), m.mutable_agreelist(), m.mutable_refuselist(),
                               m.mutable_messagelist(), m.mutable_invatelist(), m.mutable_removefriend()});
  std::string res = std::to_string(m.aplylist_size()) + "/" + std::to_string(m.agreelist_size()) + "/" +
                    std::to_string(m.refuselist_size()) + "/" + std::to_string(m.messagelist_size()) + "/" +
                    std::to_string(m.invatelist_size()) + "/" + std::to_string(m.removefriend_size()) + " notices";
  if (dropped) res += ", " + std::to_string(dropped) + " oldest left out to fit";
  return One(e, m, res);
}

// The empty reply, with the reason appended under the refusal tag, so the
// client can tell the player nothing was stored.
Reply Refused(const CatalogueEntry& e, const std::string& why) {
  Reply r = Empty(e, "refused: " + why);
  if (!r.ok) return r;
  std::string tail;
  wire::AppendExtraString(&tail, wire::kRefusalField, why);
  // The packet length in the head covers the appended field too.
  WriteU16Le(reinterpret_cast<std::uint8_t*>(r.packets.data()),
             static_cast<std::uint16_t>(r.packets.size() + tail.size()));
  r.packets += tail;
  return r;
}

// Friend and notice writes answer with an empty reply; the log says what happened.
Reply SocialWrite(const CatalogueEntry& e, SocialResult result) {
  if (result == SocialResult::BadText) return Refused(e, SocialResultName(result));
  return Empty(e, SocialResultName(result));
}

Reply AddFriend(AccountService& svc, const CatalogueEntry& e, const pv::C2SFRXAddFriendInfo& req, Uid) {
  return SocialWrite(e, svc.ApplyFriend(req.selfid(), req.friendid()));
}

Reply AgreeFriend(AccountService& svc, const CatalogueEntry& e, const pv::C2SFRXAgreeFriendInfo& req, Uid) {
  return SocialWrite(e, svc.AgreeFriend(req.aplyid(), req.selfid()));
}

// The request names only the applicant: with a session, the refuser must be
// the application's target; without one anybody could decline for them.
Reply RefuseFriend(AccountService& svc, const CatalogueEntry& e, const pv::C2SFRXRefuseFriendInfo& req, Uid caller) {
  return SocialWrite(e, svc.RefuseFriend(req.applyid(), req.friendid(), caller));
}

Reply RemoveFriend(AccountService& svc, const CatalogueEntry& e, const pv::C2SFRXRemoveFriendInfo& req, Uid) {
  return SocialWrite(e, svc.RemoveFriend(req.selfid(), req.friendid()));
}

Reply Chat(AccountService& svc, const CatalogueEntry& e, const pv::C2SFRXFriendChatInfo& req, Uid) {
  return SocialWrite(e, svc.Chat(req.selfid(), req.friendid(), req.message()));
}

Reply Invite(AccountService& svc, const CatalogueEntry& e, const pv::C2SFRXInvateFriendGame& req, Uid) {
  return SocialWrite(e, svc.Invite(req.selfid(), req.friendid(), req.roomname(), req.gametype()));
}

Reply ReadMail(AccountService& svc, const CatalogueEntry& e, const pv::C2SFRXReadMailInfo& req, Uid) {
  return Empty(e, svc.MarkRead(req.selfid(), req.mailid()) ? "marked read" : "dropped: not a participant");
}

Reply RemoveMail(AccountService& svc, const CatalogueEntry& e, const pv::C2SFRXRemoveMailInfo& req, Uid) {
  return Empty(e, svc.RemoveNotice(req.selfid(), req.mailid()) ? "removed for sender" : "dropped: not a participant");
}

// The account a social request acts for, when it names one (a refusal names
// only the applicant).
template <class Req>
Uid NamedSender(const Req& req) {
  if constexpr (requires { req.selfid(); })
    return req.selfid();
  else
    return 0;
}

// Match results go to the group committer, which answers once the result is
// on disk. A result that was not stored gets no answer (the connection is
// closed), so the client never takes it for stored.
void StartResult(const RequestDispatch::Call& call, const CatalogueEntry& e, std::unique_ptr<Message> msg,
                 ReplyFn done) {
  const DispatchContext& ctx = call.ctx;
  const auto& req = static_cast<const pv::C2SGameResultInfo&>(*msg);
  if (req.userid() == 0) return done(Reply{false, {}, "not stored: uid 0 names no account"});
  MatchResult mr{req.userid(), req.win() != 0, req.killcount(), 0};
  ctx.results->Submit(mr, [&e, done, uid = mr.uid](ResultStatus status, std::uint32_t place) {
    if (status == ResultStatus::NoAccount)
      return done(Reply{false, {}, "not stored: no account " + std::to_string(uid)});
    if (status != ResultStatus::Stored) return done(Reply{false, {}, "not stored"});
    pv::S2CGameResultInfoResult m;
    m.set_rankid(place);
    done(One(e, m, "stored, place " + std::to_string(place)));
  });
}

// ---- lanes ----

enum class Lane { Inline, Storage };

// Runs `handle`, turning a database failure into a close without an answer.
template <class Fn>
Reply Guarded(Fn&& handle) {
  try {
    return handle();
  } catch (const StoreError& err) { return Reply{false, {}, std::string("storage failure: ") + err.what()}; }
}

template <class Req, Reply (*Handle)(AccountService&, const CatalogueEntry&, const Req&), Lane kLane>
void StartOn(const RequestDispatch::Call& call, const CatalogueEntry& e, std::unique_ptr<Message> msg, ReplyFn done) {
  std::shared_ptr<const Req> req(static_cast<const Req*>(msg.release()));
  auto work = [svc = call.ctx.service, &e, req, done = std::move(done)] {
    done(Guarded([&] { return Handle(*svc, e, *req); }));
  };
  if constexpr (kLane == Lane::Inline) {
    work();
  } else {
    call.ctx.storage(std::move(work));
  }
}

// Sign-in and registration each cost a password hash: over the per-address
// rate, or with the hashing queue full, they are refused at once with the
// failure code the client already shows, rather than queued behind a flood.
template <class Req, Reply (*Handle)(AccountService&, const CatalogueEntry&, const Req&, const std::string&),
          Reply (*Refuse)(const CatalogueEntry&, const std::string&)>
void StartHashed(const RequestDispatch::Call& call, const CatalogueEntry& e, std::unique_ptr<Message> msg,
                 ReplyFn done) {
  const DispatchContext& ctx = call.ctx;
  if (ctx.sign_in_limit && !ctx.sign_in_limit->Allow(call.source, AddressRateLimiter::Clock::now()))
    return done(Refuse(e, "refused at once: too many sign-ins from this address"));
  std::atomic<int>& pending = call.hashing;
  if (pending.fetch_add(1) >= ctx.max_hash_queue && ctx.max_hash_queue > 0) {
    pending.fetch_sub(1);
    return done(Refuse(e, "refused at once: the hashing queue is full"));
  }
  std::shared_ptr<const Req> req(static_cast<const Req*>(msg.release()));
  ctx.hashing([svc = ctx.service, &e, &pending, req, source = std::string(call.source), done = std::move(done)] {
    Reply r = Guarded([&] { return Handle(*svc, e, *req, source); });
    pending.fetch_sub(1);
    done(std::move(r));
  });
}

// Social requests: the session under the extra tag must be the live session
// of the account the request names. Checked on the storage lane (it reads the
// sessions table); a refusal stores nothing and is one log line.
template <class Req, Reply (*Handle)(AccountService&, const CatalogueEntry&, const Req&, Uid)>
void StartSocial(const RequestDispatch::Call& call, const CatalogueEntry& e, std::unique_ptr<Message> msg,
                 ReplyFn done) {
  std::shared_ptr<const Req> req(static_cast<const Req*>(msg.release()));
  auto work = [svc = call.ctx.service, require = call.ctx.require_session, &sessionless = call.sessionless, &e, req,
               done = std::move(done)] {
    done(Guarded([&] {
      const std::optional<std::string> token = wire::ExtraString(*req, wire::kSessionField);
      const Uid named = NamedSender(*req);
      if (!token) {
        if (require) return Refused(e, "no session");
        Reply r = Handle(*svc, e, *req, 0);
        r.result += " (served without a session, " + std::to_string(sessionless.fetch_add(1) + 1) + " so far)";
        return r;
      }
      const Uid caller = svc->SessionOwner(*token);
      if (caller == 0) return Refused(e, "not a live session");
      if (named != 0 && named != caller)
        return Refused(
            e, "the session is account " + std::to_string(caller) + "'s, the request names " + std::to_string(named));
      return Handle(*svc, e, *req, caller);
    }));
  };
  call.ctx.storage(std::move(work));
}

template <class Req>
const google::protobuf::Descriptor* DescriptorOf() {
  return Req::descriptor();
}

template <class Req, Reply (*Handle)(AccountService&, const CatalogueEntry&, const Req&), Lane kLane>
constexpr RequestDispatch::Route On() {
  return {&DescriptorOf<Req>, &StartOn<Req, Handle, kLane>};
}

// A handler taking any message, bound to one request type.
template <class Req, Reply (*Handle)(AccountService&, const CatalogueEntry&, const Message&), Lane kLane>
constexpr RequestDispatch::Route OnAny() {
  return {&DescriptorOf<Req>, &StartOn<Message, Handle, kLane>};
}

template <class Req, Reply (*Handle)(AccountService&, const CatalogueEntry&, const Req&, const std::string&),
          Reply (*Refuse)(const CatalogueEntry&, const std::string&)>
constexpr RequestDispatch::Route OnHashing() {
  return {&DescriptorOf<Req>, &StartHashed<Req, Handle, Refuse>};
}

template <class Req, Reply (*Handle)(AccountService&, const CatalogueEntry&, const Req&, Uid)>
constexpr RequestDispatch::Route OnSocial() {
  return {&DescriptorOf<Req>, &StartSocial<Req, Handle>};
}

constexpr Lane kInline = Lane::Inline, kStorage = Lane::Storage;

// Every request the server answers, by request type; the ids come from the catalogue.
constexpr RequestDispatch::Route kRoutes[] = {
    OnHashing<pv::C2SAccountLogin, &Login, &RefuseLogin>(),
    OnHashing<pv::C2SRegisterAccount, &Register, &RefuseRegister>(),
    On<pv::C2SGameVersion, &GameVersion, kInline>(),
    OnAny<pv::C2SDetected, &Acknowledge, kInline>(),
    OnAny<pv::C2SOtherKick, &Acknowledge, kInline>(),
    On<pv::C2SGetCdkeyPackages, &Cdkey, kInline>(),
    OnAny<pv::C2SGuideComplete, &Acknowledge, kInline>(),
    On<pv::C2SGetPlayerInfo, &PlayerInfo, kInline>(),
    OnAny<pv::C2SNotifyServerReset, &Acknowledge, kInline>(),
    On<pv::C2SSessionLogin, &SessionLogin, kStorage>(),
    On<pv::C2SCacheSession, &CacheSession, kStorage>(),
    On<pv::C2SNickRegister, &NickRegister, kStorage>(),
    {&DescriptorOf<pv::C2SGameResultInfo>, &StartResult},
    On<pv::C2SRankListInfo, &RankList, kInline>(),
    On<pv::C2CRankIdInfo, &RankId, kInline>(),
    OnSocial<pv::C2SFRXFreindListInfo, &FriendList>(),
    OnSocial<pv::C2SFRXGetFriendAplyListInfo, &NoticeListsOf>(),
    OnSocial<pv::C2SFRXAddFriendInfo, &AddFriend>(),
    OnSocial<pv::C2SFRXAgreeFriendInfo, &AgreeFriend>(),
    OnSocial<pv::C2SFRXRefuseFriendInfo, &RefuseFriend>(),
    OnSocial<pv::C2SFRXRemoveFriendInfo, &RemoveFriend>(),
    OnSocial<pv::C2SFRXFriendChatInfo, &Chat>(),
    OnSocial<pv::C2SFRXInvateFriendGame, &Invite>(),
    OnSocial<pv::C2SFRXReadMailInfo, &ReadMail>(),
    OnSocial<pv::C2SFRXRemoveMailInfo, &RemoveMail>(),
};

}  // namespace

RequestDispatch::RequestDispatch(DispatchContext ctx) : m_ctx(std::move(ctx)) {
  for (const CatalogueEntry& e : wire::Catalogue()) {
    for (const Route& r : kRoutes)
      if (r.request() == e.request->GetDescriptor()) m_routes.emplace(e.id, &r);
  }
}

DispatchStatus RequestDispatch::Dispatch(std::uint16_t msgid, const std::uint8_t* body, std::size_t size, ReplyFn done,
                                         std::string* error, std::string* name, std::string_view source) const {
  const CatalogueEntry* entry = wire::FindById(msgid);
  if (!entry) {
    *name = "unknown";
    *error = "unknown message id " + std::to_string(msgid);
    return DispatchStatus::UnknownId;
  }
  *name = entry->request->GetDescriptor()->name();
  auto route = m_routes.find(msgid);
  if (route == m_routes.end()) {
    *error = "no handler for message id " + std::to_string(msgid);
    return DispatchStatus::UnknownId;
  }
  std::unique_ptr<Message> req(entry->request->New());
  if (!wire::DecodeMessage(body, size, req.get(), error)) return DispatchStatus::BadBody;
  route->second->start(Call{m_ctx, m_hashing, m_sessionless, source}, *entry, std::move(req), std::move(done));
  return DispatchStatus::Accepted;
}

}  // namespace ferrox::account
