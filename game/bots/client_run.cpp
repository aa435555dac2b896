#include "game/bots/client_run.h"

#include <arpa/inet.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <thread>

#include <nlohmann/json.hpp>

#include "client/account/player_info_proxy.h"
#include "client/account/signin_registration.h"
#include "client/net/net_mgr.h"
#include "client/session/room_connection.h"
#include "client/session/team_proxy.h"
#include "engine/data/scene_library.h"
#include "engine/web/web_request.h"
#include "engine/runtime/engine.h"
#include "fsm/fsm.h"
#include "fsm/machine.h"
#include "fsm/project.h"
#include "fsm/runtime.h"
#include "game/bots/bot.h"
#include "game/bots/bot_memory.h"
#include "game/bots/engine_bot_view.h"
#include "game/bots/boot_screens.h"
#include "game/bots/match_play.h"
#include "game/bots/sign_in_bot.h"
#include "game/bots/social_bot.h"
#include "game/bots/team_bot.h"
#include "game/bots/stop_signals.h"
#include "game/game_types.h"
#include "roomnet/protocol.h"

namespace ferrox::bots {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* BotStatusText(BotStatus status) { return status == BotStatus::Ready ? "ready" : "failed"; }

bool ParseHostPort(const std::string& text, std::string& host, int& port) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  host = text.substr(0, colon);
  in_addr addr{};
  if (::inet_pton(AF_INET, host.c_str(), &addr) != 1) return false;
  const std::string p = text.substr(colon + 1);
  if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos) return false;
  port = std::stoi(p);
  return port > 0 && port <= 65535;
}

namespace {

// Progress on standard error as it happens (ferrox play keeps it as the
// bot's client.log): every machine state change and every new wait, each
// with the seconds since the client started.
class ProgressLog {
 public:
  ProgressLog(std::ostream& err, Clock::time_point started) : m_err(err), m_started(started) {}

  void Line(const std::string& text) {
    char at[32];
    std::snprintf(at, sizeof at, "%7.2f s  ", std::chrono::duration<double>(Clock::now() - m_started).count());
    m_err << at << text << std::endl;
  }
  void Waiting(const std::string& what) {
    if (what == m_waiting) return;
    m_waiting = what;
    if (!what.empty()) Line("waiting for " + what);
  }

 private:
  std::ostream& m_err;
  Clock::time_point m_started;
  std::string m_waiting;
};

// What the network saw, for a client that did not get through: the account
// server's refusal, reset or close, and the word service's failure or error
// status. Asked of the word service once, when the client gives up.
std::string NetworkView(engine::Engine& eng, const std::string& wordsUrl, double probeSeconds) {
  std::string view;
  if (auto f = NetMgr::instance().LastFailure()) view = "account server: " + DescribeLinkFailure(*f);
  if (!wordsUrl.empty()) {
    engine::WebRequest probe = engine::WebRequest::Get(wordsUrl);
    probe.SetTimeout(static_cast<float>(probeSeconds)).Send(eng.web());
    const auto until =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(probeSeconds + 0.5));
    while (!probe.isDone() && Clock::now() < until) {
      eng.Step(1.0f / 60);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const engine::WebResponse& r = probe.response();
    std::string words;
    if (r.result == engine::WebResult::ConnectionError)
      words = "word service " + wordsUrl + ": " + (r.error.empty() ? std::string("no connection") : r.error);
    else if (r.statusCode >= 500)
      words = "word service " + wordsUrl + " answered " + std::to_string(r.statusCode);
    if (!words.empty()) view += (view.empty() ? "" : "; ") + words;
  }
  return view;
}

// The states the scene's machines are in, "object/machine: state" each.
std::vector<std::string> MachineStates() {
  std::vector<std::string> states;
  for (fsm::Machine* m : fsm::Runtime::Instance().LiveMachines())
    states.push_back(m->Label() + ": " + m->ActiveStateName());
  return states;
}

// The boot scene's machine and the variable naming the scene its start button loads.
constexpr const char* kBootObject = "Boot";
constexpr const char* kBootMachine = "启动流程";
constexpr const char* kNextScene = "nextScene";

// Straight from the ready screen into the match: the room connection signs
// in with the account's id, nickname and session, as the lobby's team
// machines would, and the start button loads the match scene, which joins
// its room by itself.
void AimAtMatch(engine::Engine& eng) {
  if (session::RoomConnection* c = session::RoomConnection::For(eng)) {
    const auto& profile = account::PlayerInfoProxy::instance();
    c->client().SetUserId(std::to_string(profile.uid));
    c->client().SetNickname(profile.nick);
    c->client().authValues() = session::SessionAuthValues(profile.szSession);
    c->ConnectUsingSettings();
  }
  if (engine::GameObject* boot = eng.scene().Find(kBootObject))
    if (fsm::Machine* m = fsm::Fsm::Find(*boot, kBootMachine))
      if (fsm::Variable* next = m->Variables().Find(kNextScene)) next->value = std::string("match");
}

// The client's whole play: sign in, then (with a friend or a team) the lobby
// from the ready screen's start button: the friend screens, then the team
// into its match room; then (with a match) the match, which without a team
// is entered straight from the ready screen.
// Where the room connection sits: its room and actor number there.
struct RoomSeat {
  std::string room;
  int actor = 0;
};

RoomSeat SeatOf(session::RoomConnection* conn) {
  const roomnet::RoomClient* client = conn ? &conn->client() : nullptr;
  if (!client || !client->inRoom()) return {};
  return {client->room()->name, client->actorNumber()};
}

BotTask ClientScript(Bot& bot, engine::Engine& eng, SignInBot& signIn, SocialBot* social, TeamBot* team,
                     MatchPlay* match, std::optional<RoomSeat>& seatAfterTeam) {
  co_await signIn.Play(bot);
  if (!social && !team && !match) co_return;
  if (match && !team) AimAtMatch(eng);
  co_await bot.Seconds(0.2);
  bot.Click(boot::kReadyStart);
  if (social) co_await social->Play(bot);
  if (team) co_await team->Play(bot);
  // The match takes the player out of the room again: the team's report is where it sat now.
  if (team && match) seatAfterTeam = SeatOf(session::RoomConnection::For(eng));
  if (match) co_await match->Play(bot);
}

nlohmann::json SocialJson(const SocialReport& r) {
  return {{"friend", r.friendStep}, {"chat", r.chat},     {"read", r.read},
          {"reply", r.reply},       {"notice", r.notice}, {"unfriend", r.unfriend},
          {"ranking", r.ranking},   {"done", r.done},     {"messages", r.messages}};
}

// The team brain's report with what the client's room connection knows: the
// room it is in, its actor number there, and the leader of its last team room.
nlohmann::json TeamJson(const TeamReport& r, const RoomSeat& seat) {
  nlohmann::json j{{"role", r.role},
                   {"how", r.how},
                   {"teamRoom", r.teamRoom},
                   {"teamPlayers", r.teamPlayers},
                   {"matchRoomSeen", r.matchRoom},
                   {"done", r.done},
                   {"leader", session::TeamProxy::instance().leaderID}};
  j["matchRoom"] = seat.room;
  j["actor"] = seat.actor;
  return j;
}

// The room connection's clock: milliseconds of the client's run.
std::int64_t RoomNowMs(Clock::time_point started) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
}

}  // namespace

int RunClient(const ClientOptions& o, std::ostream& out, std::ostream& err) {
  const auto started = Clock::now();
  StopSignals stopSignals;  // ferrox play stops a client past its time: it still reports its last step
  std::string host;
  int port = 0;
  if (o.bot.empty()) {
    err << "ferrox client: --bot needs a name\n";
    return 2;
  }
  if (!o.account.empty() && !ParseHostPort(o.account, host, port)) {
    err << "ferrox client: --account wants a numeric IPv4 HOST:PORT, not \"" << o.account << "\"\n";
    return 2;
  }
  std::string roomHost;
  int roomPort = 0;
  if (!o.room.empty() && !ParseHostPort(o.room, roomHost, roomPort)) {
    err << "ferrox client: --room wants a numeric IPv4 HOST:PORT, not \"" << o.room << "\"\n";
    return 2;
  }
  if (!o.teamRole.empty() && o.teamRole != "leader" && o.teamRole != "member") {
    err << "ferrox client: --team is \"leader\" or \"member\", not \"" << o.teamRole << "\"\n";
    return 2;
  }
  if (!o.teamRole.empty() && o.room.empty()) {
    err << "ferrox client: --team needs --room HOST:PORT\n";
    return 2;
  }
  // A leader waits for its partner in the member list; a member needs one unless it joins at random.
  if (!o.teamRole.empty() && o.teamPartnerNick.empty() && (o.teamRole == "leader" || !o.teamFreeJoin)) {
    err << "ferrox client: --team " << o.teamRole << " needs --team-partner NICK"
        << (o.teamRole == "member" ? " (or --team-free-join)" : "") << "\n";
    return 2;
  }
  if (o.match && o.room.empty()) {
    err << "ferrox client: --match needs --room\n";
    return 2;
  }
  if (o.match && !o.friendId.empty() && o.teamRole.empty()) {
    err << "ferrox client: --match after the friend screens needs --team, which takes the bot into the match\n";
    return 2;
  }
  if (!o.wordsUrl.empty() && o.wordsUrl.rfind("http://", 0) != 0 && o.wordsUrl.rfind("https://", 0) != 0) {
    err << "ferrox client: --words wants an http:// URL, not \"" << o.wordsUrl << "\"\n";
    return 2;
  }
  std::error_code ec;
  fs::create_directories(o.dataDir, ec);
  if (ec || !fs::is_directory(o.dataDir)) {
    err << "ferrox client: cannot use --data-dir " << o.dataDir << ": " << (ec ? ec.message() : "not a directory")
        << "\n";
    return 2;
  }

  game::RegisterGameTypes();
  engine::data::SceneLibrary library(o.scenesDir.empty() ? engine::data::SceneLibrary::DefaultFolder() : o.scenesDir);
  std::vector<std::string> errors;
  fsm::LoadProjectFile(library.folder() + "/" + engine::data::kProjectFile, fsm::Runtime::Instance(), errors);
  for (const auto& e : errors) err << "ferrox client: " << e << "\n";
  if (!errors.empty()) return 2;
  if (!library.Has(o.scene)) {
    err << "ferrox client: no scene \"" << o.scene << "\" in " << library.folder() << "\n";
    return 2;
  }

  engine::Engine eng({.dataPath = o.dataDir});
  std::unique_ptr<MatchPlay> match;
  if (o.match) match = std::make_unique<MatchPlay>(eng, o.matchPlan);
  // The match scene gets the fight driver as it is built, before its first frame.
  auto prepare = [m = match.get()](const std::string& name, engine::Scene& scene) {
    if (m && name == "match") m->PrepareScene(scene);
  };
  bool built = false;
  eng.RegisterScene(o.scene, [&](engine::Scene& scene) {
    auto result = library.Build(scene, o.scene);
    built = result.ok();
    for (const auto& e : result.errors) err << "ferrox client: " << e << "\n";
    prepare(o.scene, scene);
  });
  for (const auto& name : library.SceneNames())
    if (name != o.scene)
      eng.RegisterScene(name, [library, name, prepare](engine::Scene& scene) {
        library.Build(scene, name);
        prepare(name, scene);
      });
  // The lobby's machines connect it, as the signed-in player with the session
  // token of its sign-in (TeamConnectServerAction); it lives across scenes.
  std::unique_ptr<session::RoomConnection> room;
  if (!o.room.empty()) {
    room = std::make_unique<session::RoomConnection>(eng, roomnet::RoomClientSettings{});
    room->SetServerAddress(o.room);
  }
  eng.LoadScene(o.scene);
  if (!built) return 2;

  // Deployment settings go onto the scene objects before the first frame starts the machines.
  if (!o.account.empty() || !o.wordsUrl.empty()) {
    std::string problem;
    if (!account::ApplyDeploymentSettings(eng.scene(), host, port, o.wordsUrl, problem)) {
      err << "ferrox client: " << problem << "\n";
      return 2;
    }
  }

  BotMemory memory(o.dataDir);
  if (!memory.LastError().empty()) err << "ferrox client: " << memory.LastError() << "\n";
  SignInPlan plan;
  plan.botName = o.bot;
  plan.nick = o.nick.empty() ? o.bot : o.nick;
  plan.nickTries = o.tryNicks;
  SignInBot signIn(memory, plan);
  EngineBotView view(eng);
  Bot bot(view);
  std::unique_ptr<SocialBot> social;
  if (!o.friendId.empty()) {
    SocialPlan sp;
    sp.applicant = o.applicant;
    sp.peerId = o.friendId;
    sp.peerNick = o.friendNick;
    sp.badWordText = o.badWordText;
    sp.unfriend = o.unfriend;
    social = std::make_unique<SocialBot>(sp);
  }
  std::unique_ptr<TeamBot> team;
  if (!o.teamRole.empty()) {
    TeamPlan tp;
    tp.leader = o.teamRole == "leader";
    tp.partnerNick = o.teamPartnerNick;
    tp.freeJoin = o.teamFreeJoin;
    tp.matchAfterFile = o.matchAfterFile;
    tp.stayUntilFile = o.teamStayUntil;
    team = std::make_unique<TeamBot>(tp);
  }
  ProgressLog progress(err, started);
  const int listener = fsm::Runtime::Instance().AddStateListener(
      [&progress](const fsm::Machine& m, std::string_view from, std::string_view to, std::string_view event) {
        progress.Line(m.Label() + ": " + (from.empty() ? std::string("(none)") : std::string(from)) + " -> " +
                      std::string(to) + (event.empty() ? std::string() : " (" + std::string(event) + ")"));
      });
  progress.Line("bot " + o.bot + " starts " + o.scene + (social ? ", then the lobby" : "") +
                (team ? ", then the team as " + o.teamRole : "") + (match ? ", then the match" : ""));
  std::optional<RoomSeat> seatAfterTeam;
  bot.Start(ClientScript(bot, eng, signIn, social.get(), team.get(), match.get(), seatAfterTeam));

  // Frames are paced against the wall clock so that frame time means seconds.
  const double frame = 1.0 / o.fps;
  auto next = Clock::now();
  const auto deadline =
      started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.timeoutSeconds));
  while (!bot.Done() && !eng.app().quitRequested()) {
    const bool stopped = StopSignals::Requested();
    if (stopped || Clock::now() >= deadline) {
      const std::string waiting = bot.Waiting();
      // A stopped client has a few seconds before it is killed.
      const std::string seen = NetworkView(eng, o.wordsUrl, stopped ? 1.0 : 3.0);
      bot.Abandon((stopped
                       ? "stopped after " + SecondsText(std::chrono::duration<double>(Clock::now() - started).count())
                       : "not ready after " + SecondsText(o.timeoutSeconds)) +
                  " s" + (waiting.empty() ? "" : ", still waiting for " + waiting) +
                  (seen.empty() ? "" : "; the network: " + seen));
      break;
    }
    if (room) room->Service(RoomNowMs(started));
    eng.Step(static_cast<float>(frame));
    bot.Tick(frame);
    progress.Waiting(bot.Waiting());
    next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(frame));
    if (next < Clock::now()) next = Clock::now();  // a slow frame does not make later ones rush
    std::this_thread::sleep_until(next);
  }
  if (!bot.Done()) bot.Abandon("the game quit");
  fsm::Runtime::Instance().RemoveStateListener(listener);

  const SignInReport& r = signIn.Report();
  const bool ready = !bot.Failed() && r.ready && (!social || social->Report().done) && (!team || team->Report().done) &&
                     (!match || match->Report().done);
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  nlohmann::json line{{"bot", o.bot},
                      {"status", BotStatusText(ready ? BotStatus::Ready : BotStatus::Failed)},
                      {"account", r.account},
                      {"path", r.path},
                      {"nick", r.nick},
                      {"uid", r.uid},
                      {"nickOutcome", r.nickOutcome},
                      {"reached", MachineStates()},
                      {"seconds", std::round(seconds * 1000) / 1000},
                      {"messages", r.messages}};
  if (social) line["social"] = SocialJson(social->Report());
  if (team) line["team"] = TeamJson(team->Report(), seatAfterTeam ? *seatAfterTeam : SeatOf(room.get()));
  if (match) line["match"] = MatchReportJson(match->Report());
  if (!ready) line["failure"] = bot.Failure().empty() ? "stopped before the ready screen" : bot.Failure();
  progress.Line(ready ? std::string("ready") : "gave up: " + line["failure"].get<std::string>());
  NetMgr::instance().Shutdown();
  if (room) {
    // A goodbye, so the room server frees the seat now rather than at its time-out.
    room->client().Disconnect();
    for (int i = 0; i < 5; ++i) {
      room->Service(RoomNowMs(started));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  out << line.dump() << std::endl;
  return ready ? 0 : 1;
}

}  // namespace ferrox::bots
