#include "services/account/request_dispatch.h"

#include <algorithm>
#include <limits>

#include "account/account.pb.h"
#include "account/friend.pb.h"
#include "account/rank.pb.h"
#include "client/net/wire/catalogue.h"
#include "client/net/wire/pak_head.h"
#include "client/net/wire/proto_codec.h"
#include "services/account/store_error.h"

namespace ferrox::account {

namespace pv = ::ProtocolVo;

namespace {

enum Id : std::uint16_t {
  kAccountLogin = 0xFF01,
  kDetected = 0xFF02,
  kOtherKick = 0xFF03,
  kCdkey = 0xFF04,
  kGuideComplete = 0xFF05,
  kGameVersion = 0xFF06,
  kRegister = 0xFF07,
  kPlayerInfo = 0xFE00,
  kServerReset = 0xFE01,
  kSessionLogin = 0xFD01,
  kNickRegister = 0xFD02,
  kCacheSession = 0xFD03,
  kGameResult = 0x0F00,
  kRankList = 0x0F01,
  kRankId = 0x0F02,
  kFriendList = 0x0F03,
  kAddFriend = 0x0F04,
  kRemoveFriend = 0x0F05,
  kAgreeFriend = 0x0F06,
  kNoticeLists = 0x0F07,
  kRefuseFriend = 0x0F08,
  kChat = 0x0F09,
  kReadMail = 0x0F0A,
  kInvite = 0x0F0B,
  kRemoveMail = 0x0F0C,
};

constexpr std::uint32_t kCdkeyError = 3;
constexpr std::uint32_t kSessionOk = 1, kSessionFailure = 2;

std::uint32_t Clamp32(std::int64_t v) {
  if (v < 0) return 0;
  return v > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(v);
}

// Appends one framed packet; false when the message cannot be encoded or does not fit.
bool AppendPacket(std::string* out, std::uint16_t id, const google::protobuf::Message& msg) {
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

Reply One(std::uint16_t id, const google::protobuf::Message& msg, std::string result) {
  Reply r;
  r.ok = AppendPacket(&r.packets, id, msg);
  r.result = r.ok ? std::move(result) : "reply does not encode";
  return r;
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

template <class Msg>
bool Decode(const std::uint8_t* body, std::size_t size, Msg* msg, std::string* error) {
  return wire::DecodeMessage(body, size, msg, error);
}

std::string SocialLog(SocialResult r) { return SocialResultName(r); }

}  // namespace

DispatchStatus RequestDispatch::Dispatch(std::uint16_t msgid, const std::uint8_t* body, std::size_t size, ReplyFn done,
                                         std::string* error, std::string* name) const {
  const wire::CatalogueEntry* entry = wire::FindById(msgid);
  if (!entry) {
    *name = "unknown";
    *error = "unknown message id " + std::to_string(msgid);
    return DispatchStatus::UnknownId;
  }
  *name = entry->request->GetDescriptor()->name();
  AccountService& svc = *m_ctx.service;

  // Decodes into a fresh message of the request type, or reports a bad body.
#define DECODE(Type, var)                  \
  auto var = std::make_shared<pv::Type>(); \
  if (!Decode(body, size, var.get(), error)) return DispatchStatus::BadBody

  // Runs `work` (returning a Reply) on `exec`, turning a database failure into a close.
  auto run = [done](const Executor& exec, auto work) {
    exec([done, work = std::move(work)]() mutable {
      Reply r;
      try {
        r = work();
      } catch (const StoreError& e) {
        r.ok = false;
        r.result = std::string("storage failure: ") + e.what();
      }
      done(std::move(r));
    });
  };
  auto inline_exec = [](std::function<void()> f) { f(); };

  switch (msgid) {
    case kAccountLogin: {
      DECODE(C2SAccountLogin, req);
      run(m_ctx.hashing, [&svc, req] {
        LoginOutcome o = svc.Login(req->szaccounts(), req->szpassword());
        pv::S2CAccountLogin m;
        m.set_bsuccess(o.code);
        if (o.profile && !o.profile->account.nick.empty()) m.set_nick(o.profile->account.nick);
        if (!o.token.empty()) m.set_szsession(o.token);
        Reply r = One(kAccountLogin, m, std::to_string(o.code) + " (" + o.why + ")");
        if (r.ok && o.profile) {
          pv::S2CUpdatePlayerInfo p;
          FillProfile(*o.profile, &p);
          r.ok = AppendPacket(&r.packets, kPlayerInfo, p);
        }
        return r;
      });
      return DispatchStatus::Accepted;
    }
    case kRegister: {
      DECODE(C2SRegisterAccount, req);
      run(m_ctx.hashing, [&svc, req] {
        RegisterOutcome o = svc.Register(req->szaccount(), req->szpassword());
        pv::S2CRegisterAccount m;
        m.set_bsuccess(o.code);
        Reply r = One(kRegister, m, std::to_string(o.code) + " (" + o.why + ")");
        if (r.ok && o.profile) {
          pv::S2CUpdatePlayerInfo p;
          FillProfile(*o.profile, &p);
          r.ok = AppendPacket(&r.packets, kPlayerInfo, p);
        }
        return r;
      });
      return DispatchStatus::Accepted;
    }
    case kGameVersion: {
      DECODE(C2SGameVersion, req);
      const ServiceConfig& c = svc.Config();
      pv::S2CGameVersionResult m;
      m.set_mainversion(c.main_version);
      m.set_subversion(c.sub_version);
      m.set_bchecksub(c.check_sub);
      done(One(kGameVersion, m, "ok"));
      return DispatchStatus::Accepted;
    }
    case kDetected: {
      DECODE(C2SDetected, req);
      done(One(kDetected, pv::S2CDetected(), "ok"));
      return DispatchStatus::Accepted;
    }
    case kOtherKick: {
      DECODE(C2SOtherKick, req);
      done(One(kOtherKick, pv::S2COtherKickResult(), "ok"));
      return DispatchStatus::Accepted;
    }
    case kCdkey: {
      DECODE(C2SGetCdkeyPackages, req);
      pv::S2CGetCdkeyPackages m;
      m.set_bsuccess(kCdkeyError);
      done(One(kCdkey, m, "3 (no gift codes)"));
      return DispatchStatus::Accepted;
    }
    case kGuideComplete: {
      DECODE(C2SGuideComplete, req);
      done(One(kGuideComplete, pv::S2CGuideComplete(), "ok"));
      return DispatchStatus::Accepted;
    }
    case kPlayerInfo: {
      // Carries no account and no session: nobody to describe.
      DECODE(C2SGetPlayerInfo, req);
      done(One(kPlayerInfo, pv::S2CUpdatePlayerInfo(), "empty profile (request names no account)"));
      return DispatchStatus::Accepted;
    }
    case kServerReset: {
      DECODE(C2SNotifyServerReset, req);
      done(One(kServerReset, pv::S2CNotifyServerReset(), "ok"));
      return DispatchStatus::Accepted;
    }
    case kSessionLogin: {
      DECODE(C2SSessionLogin, req);
      run(m_ctx.storage, [&svc, req] {
        bool ok = svc.CheckSession(req->session(), req->uid());
        pv::S2CSessionLogin m;
        m.set_result(ok ? kSessionOk : kSessionFailure);
        return One(kSessionLogin, m, ok ? "1 (valid)" : "2 (no such live session)");
      });
      return DispatchStatus::Accepted;
    }
    case kCacheSession: {
      DECODE(C2SCacheSession, req);
      run(m_ctx.storage, [&svc, req] {
        bool ok = svc.CheckSession(req->session(), req->uid());
        pv::S2CCacheSession m;
        if (ok) {
          m.set_session(req->session());
          m.set_uid(req->uid());
        }
        return One(kCacheSession, m, ok ? "valid" : "no such live session");
      });
      return DispatchStatus::Accepted;
    }
    case kNickRegister: {
      DECODE(C2SNickRegister, req);
      run(m_ctx.storage, [&svc, req] {
        NickOutcome o = svc.RegisterNick(req->userid(), req->nick(), req->gender(), req->icon());
        pv::S2CNickRegister m;
        m.set_result(o.code);
        return One(kNickRegister, m, std::to_string(o.code) + " (" + o.why + ")");
      });
      return DispatchStatus::Accepted;
    }
    case kGameResult: {
      DECODE(C2SGameResultInfo, req);
      MatchResult mr{req->userid(), req->win() != 0, req->killcount(), 0};
      m_ctx.results->Submit(mr, [done](bool stored, std::uint32_t place) {
        if (!stored) {
          done(Reply{false, {}, "not stored"});
          return;
        }
        pv::S2CGameResultInfoResult m;
        m.set_rankid(place);
        done(One(kGameResult, m, "stored, place " + std::to_string(place)));
      });
      return DispatchStatus::Accepted;
    }
    case kRankList: {
      DECODE(C2SRankListInfo, req);
      pv::S2CRankListResult m;
      for (const RankEntry& e : svc.RankPage(req->page())) {
        auto* u = m.add_ranklist();
        u->set_rankid(e.place);
        u->set_nick(e.nick);
        u->set_killcount(Clamp32(e.kills));
      }
      done(One(kRankList, m, std::to_string(m.ranklist_size()) + " entries"));
      return DispatchStatus::Accepted;
    }
    case kRankId: {
      DECODE(C2CRankIdInfo, req);
      pv::S2CRankIdInfoResult m;
      m.set_rankid(svc.PlaceOf(req->userid()));
      done(One(kRankId, m, "place " + std::to_string(m.rankid())));
      return DispatchStatus::Accepted;
    }
    case kFriendList: {
      DECODE(C2SFRXFreindListInfo, req);
      run(m_ctx.storage, [&svc, req] {
        pv::S2CFRXFreindListResult m;
        for (const FriendEntry& f : svc.Friends(req->selfid())) {
          auto* u = m.add_userlist();
          u->set_userid(f.uid);
          u->set_nick(f.nick);
        }
        int dropped = 0;
        while (wire::EncodedSize(m) + kPakHeadSize > kMaxPacket) {
          m.mutable_userlist()->RemoveLast();
          ++dropped;
        }
        return One(kFriendList, m,
                   std::to_string(m.userlist_size()) + " friends" +
                       (dropped ? ", " + std::to_string(dropped) + " left out to fit" : ""));
      });
      return DispatchStatus::Accepted;
    }
    case kNoticeLists: {
      DECODE(C2SFRXGetFriendAplyListInfo, req);
      run(m_ctx.storage, [&svc, req] {
        NoticeLists lists = svc.Notices(req->selfid());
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
                          std::to_string(m.invatelist_size()) + "/" + std::to_string(m.removefriend_size()) +
                          " notices";
        if (dropped) res += ", " + std::to_string(dropped) + " oldest left out to fit";
        return One(kNoticeLists, m, res);
      });
      return DispatchStatus::Accepted;
    }
    case kAddFriend: {
      DECODE(C2SFRXAddFriendInfo, req);
      run(m_ctx.storage, [&svc, req] {
        return One(kAddFriend, pv::S2CFRXAddFriendResult(), SocialLog(svc.ApplyFriend(req->selfid(), req->friendid())));
      });
      return DispatchStatus::Accepted;
    }
    case kAgreeFriend: {
      DECODE(C2SFRXAgreeFriendInfo, req);
      run(m_ctx.storage, [&svc, req] {
        return One(kAgreeFriend, pv::S2CFRXAgreeFriendResult(),
                   SocialLog(svc.AgreeFriend(req->aplyid(), req->selfid())));
      });
      return DispatchStatus::Accepted;
    }
    case kRefuseFriend: {
      DECODE(C2SFRXRefuseFriendInfo, req);
      run(m_ctx.storage, [&svc, req] {
        return One(kRefuseFriend, pv::S2CFRXRefuseFriendResult(),
                   SocialLog(svc.RefuseFriend(req->applyid(), req->friendid())));
      });
      return DispatchStatus::Accepted;
    }
    case kRemoveFriend: {
      DECODE(C2SFRXRemoveFriendInfo, req);
      run(m_ctx.storage, [&svc, req] {
        return One(kRemoveFriend, pv::S2CFRXRemoveFriendResult(),
                   SocialLog(svc.RemoveFriend(req->selfid(), req->friendid())));
      });
      return DispatchStatus::Accepted;
    }
    case kChat: {
      DECODE(C2SFRXFriendChatInfo, req);
      run(m_ctx.storage, [&svc, req] {
        return One(kChat, pv::S2CFRXFriendChatInfo(),
                   SocialLog(svc.Chat(req->selfid(), req->friendid(), req->message())));
      });
      return DispatchStatus::Accepted;
    }
    case kInvite: {
      DECODE(C2SFRXInvateFriendGame, req);
      run(m_ctx.storage, [&svc, req] {
        return One(kInvite, pv::S2CFRXInvateFriendGameResult(),
                   SocialLog(svc.Invite(req->selfid(), req->friendid(), req->roomname(), req->gametype())));
      });
      return DispatchStatus::Accepted;
    }
    case kReadMail: {
      DECODE(C2SFRXReadMailInfo, req);
      run(m_ctx.storage, [&svc, req] {
        bool ok = svc.MarkRead(req->selfid(), req->mailid());
        return One(kReadMail, pv::S2CFRXReadMailResult(), ok ? "marked read" : "dropped: not a participant");
      });
      return DispatchStatus::Accepted;
    }
    case kRemoveMail: {
      DECODE(C2SFRXRemoveMailInfo, req);
      run(m_ctx.storage, [&svc, req] {
        bool ok = svc.RemoveNotice(req->selfid(), req->mailid());
        return One(kRemoveMail, pv::S2CFRXRemoveMailInfo(), ok ? "removed for sender" : "dropped: not a participant");
      });
      return DispatchStatus::Accepted;
    }
  }
#undef DECODE
  (void)inline_exec;
  *error = "no handler for message id " + std::to_string(msgid);
  return DispatchStatus::UnknownId;
}

}  // namespace ferrox::account
