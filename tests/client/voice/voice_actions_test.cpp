// Push-to-talk per side through the real room and voice servers, the actions'
// conditions, and the ducking of other sounds.
#include <gtest/gtest.h>

#include "client/voice/audio_clip_camp_type.h"
#include "client/voice/voice_actions.h"
#include "client/voice/voice_network.h"
#include "client/voice/voice_recorder.h"
#include "client/voice/voice_registration.h"
#include "client/voice/voice_speaker.h"
#include "client/voice/war_audio_mananger.h"
#include "engine/audio/audio_mixer.h"
#include "engine/audio/audio_source.h"
#include "engine/ui/event_trigger_listener.h"
#include "roomnet/voice/recorder.h"
#include "services/room/voice_server.h"
#include "tests/client/session/session_fixture.h"

namespace ferrox::voice::test {
namespace {

using engine::GameObject;
using session::test::ActMachine;
using session::test::Player;
using ::voice::VoiceClientState;

// Adds a real voice server to the session fixture. The room server and the voice server share
// `tickets`, and both are driven from the test's own loop, so a test decides how much time passes
// by the number of frames it runs.
class VoiceTest : public session::test::SessionFixture {
 protected:
  roomserver::VoiceTickets tickets;
  std::unique_ptr<roomserver::VoiceServer> voiceServer;
  int runs = 0;

  void SetUp() override {
    StartServer();
    roomserver::VoiceServerSettings vs;
    // Port 0 lets the system pick a free port. The real one is known only after Start, so the room
    // server is told of it last.
    vs.port = 0;
    voiceServer = std::make_unique<roomserver::VoiceServer>(vs, tickets, nullptr);
    ASSERT_TRUE(voiceServer->Start());
    server->SetVoice(&tickets, voiceServer->port());
  }
  void TearDown() override {
    SessionFixture::TearDown();
    voiceServer.reset();
  }

  // The voice server is serviced on both sides of the players' frame: first to deliver what is
  // waiting, then to take what the players have just sent, so that voice does not lag a frame more
  // than it must.
  void Frames(int n = 1) {
    for (int i = 0; i < n; ++i) {
      voiceServer->Service(now);
      Pump(1);
      voiceServer->Service(now);
    }
  }
  // The condition is tested before each frame, so one that already holds costs no frames, and once
  // more at the end, so it must be free of side effects. The limit is in frames, not in real time.
  bool FramesUntil(const std::function<bool()>& done, int n = 400) {
    for (int i = 0; i < n && !done(); ++i) Frames();
    return done();
  }

  /// A player with the voice actions, a voice network, a talk button and the voice template.
  Player& VoicePlayer(const std::string& nick) {
    Player& p = AddPlayer("u-" + nick, nick);
    // Must come before Run, whose JSON names the voice actions by their type strings.
    RegisterVoiceActions(p.registry);
    GameObject& net = p.eng.scene().CreateObject("VoiceNetwork");
    net.AddComponent<VoiceNetwork>();
    GameObject& canvas = p.eng.scene().CreateObject("Canvas");
    p.eng.scene().CreateObject("TalkButton", &canvas);
    GameObject& tmpl = p.eng.scene().CreateObject("VoiceObject");
    tmpl.SetActive(false);
    // Objects spawned from the template carry this tag, which keeps the ducking from silencing the
    // voices themselves.
    tmpl.SetTag(kSpeakTag);
    tmpl.AddComponent<roomnet::NetworkView>();
    // A generated tone gives each talker something to send without a microphone.
    tmpl.AddComponent<VoiceRecorder>().source = "tone";
    tmpl.AddComponent<VoiceSpeaker>();
    tmpl.AddComponent<WarSpeakCompnent>();
    // Other players' voice objects arrive under this name and are built from the template, so the
    // name must match the one spawned.
    p.conn->session().AddRemoteTemplate("VoiceObject", tmpl);
    return p;
  }
  /// Runs `actions` in a fresh machine of `p` until it has left its action state.
  fsm::Fsm& Run(Player& p, nlohmann::json actions, bool waitDone = true) {
    // A test may run several machines for one player; the counter gives each runner its own name.
    GameObject& o = p.eng.scene().CreateObject("Runner" + std::to_string(++runs));
    fsm::Fsm& f = p.AddMachine(o, ActMachine("M", std::move(actions)));
    // One frame lets the machine start before it gets the event, and one more lets the action run.
    // With `waitDone` the action has to finish within that frame; InVoice turns it off for the
    // spawning action.
    Frames(1);
    f.machine().SendEvent("GO");
    Frames(1);
    if (waitDone) { EXPECT_EQ(f.machine().ActiveStateName(), "Done"); }
    return f;
  }
  static nlohmann::json Startup(bool on) { return {{"type", "FerroxVoiceStartupAction"}, {"toStartup", on}}; }
  static nlohmann::json Instance(int camp) {
    return {{"type", "FerroxVoiceInstancAction"},
            {"audioButtonSpeak", {{"ref", "Canvas/TalkButton"}}},
            {"voiceButtonTemplate", {{"ref", "VoiceObject"}}},
            {"campType", camp},
            {"volumn", 0.0f}};
  }
  static VoiceNetwork& Net(Player& p) { return *VoiceNetwork::For(p.eng); }
  // Calls the listener on the button directly, with no pointer position or hit test, so it reaches
  // whatever handlers the voice action attached there. The button must exist.
  static void Press(Player& p, engine::PointerEventKind kind) {
    GameObject* b = p.eng.scene().Find("Canvas/TalkButton");
    engine::PointerEventData d;
    engine::EventTriggerListener::Get(*b).OnPointerEvent(kind, d);
  }
  /// Joins the room, starts voice and spawns the voice object for `camp`.
  void InVoice(Player& p, int camp) {
    // The order matters: voice joins the voice side of the room the player is in, and the voice
    // object is spawned only once that is done. A failed assertion here ends this helper alone;
    // the calling test goes on.
    Join(p, "match");
    Run(p, nlohmann::json::array({Startup(true)}));
    ASSERT_TRUE(FramesUntil([&] { return Net(p).isJoined(); })) << ::voice::ToString(Net(p).client().state());
    fsm::Fsm& f = Run(p, nlohmann::json::array({Instance(camp)}), false);
    (void)f;
    Frames(5);
  }
  // A scene also holds the voice objects of other players. Only the player's own recorder is
  // enabled, which is how it is told apart; null when there is none yet.
  static VoiceRecorder* MyRecorder(Player& p) {
    for (VoiceRecorder* r : p.eng.scene().FindObjectsOfType<VoiceRecorder>())
      if (r->isEnabled()) return r;
    return nullptr;
  }
};

TEST(AudioClipCampType, GroupsByCampAndOutOfRangeKeepsThePrevious) {
  // Camp 0 is a real choice, not "unset": it gives group 0 even when the previous group was 70.
  // Camps 3 and -1 have no group and leave the previous one.
  struct Case {
    int camp;
    std::uint8_t previous, group;
  } cases[] = {{0, 70, 0}, {1, 0, 50}, {2, 50, 70}, {3, 50, 50}, {-1, 70, 70}};
  for (const auto& c : cases) EXPECT_EQ(GroupOfCamp(c.camp, c.previous), c.group) << c.camp;
}

TEST_F(VoiceTest, EachSideHearsOnlyItsOwnSideAndCampNoneReachesEveryone) {
  Player& g1 = VoicePlayer("g1");
  Player& g2 = VoicePlayer("g2");
  Player& a1 = VoicePlayer("a1");
  Player& n1 = VoicePlayer("n1");
  InVoice(g1, 2);
  InVoice(g2, 2);
  InVoice(a1, 1);
  InVoice(n1, 0);
  Frames(20);
  struct Want {
    Player* p;
    std::uint8_t group;
  };
  for (const Want& w : {Want{&g1, 70}, Want{&g2, 70}, Want{&a1, 50}, Want{&n1, 0}}) {
    ASSERT_TRUE(MyRecorder(*w.p)) << w.p->client().nickname();
    EXPECT_EQ(MyRecorder(*w.p)->audioGroup(), w.group) << w.p->client().nickname();
    // The group has to be set in two places, on the recorder for what is sent and on the voice
    // client as a whole; one without the other would split talking from hearing.
    EXPECT_EQ(Net(*w.p).client().globalAudioGroup(), w.group) << w.p->client().nickname();
    EXPECT_FALSE(MyRecorder(*w.p)->IsTransmitting()) << "auto-transmit is off: only the button talks";
  }

  struct Case {
    Player* talker;
    std::uint8_t group;
    std::vector<Player*> hear, deaf;
  };
  // Group 0 is not symmetric: n1 is heard by everyone, but hears neither the Germans nor the
  // American. a1 is alone in its group, so nobody hears it.
  const Case cases[] = {
      {&g1, 70, {&g2}, {&a1, &n1}},
      {&a1, 50, {}, {&g1, &g2, &n1}},
      {&n1, 0, {&g1, &g2, &a1}, {}},
  };
  for (const auto& c : cases) {
    std::map<Player*, std::uint64_t> before;
    // The counters run on from one talker to the next, so each case compares with its own starting
    // values.
    for (auto& p : players) before[p.get()] = Net(*p).counts().framesHeard;
    const auto sentBefore = Net(*c.talker).counts().framesSent;
    Press(*c.talker, engine::PointerEventKind::Down);
    Frames(50);  // half a second of talk
    EXPECT_TRUE(MyRecorder(*c.talker)->IsTransmitting());
    Press(*c.talker, engine::PointerEventKind::Up);
    // Frames still on their way when the button is released must arrive before anything is
    // counted.
    Frames(30);
    const auto sent = Net(*c.talker).counts().framesSent - sentBefore;
    // Without this a talker that sent nothing would pass the next check, since 0 * 9 / 10 = 0. For
    // 25 frames sent, each hearer needs 22.
    EXPECT_GE(sent, 20u) << c.talker->client().nickname();
    for (Player* p : c.hear)
      EXPECT_GE(Net(*p).counts().framesHeard - before[p], sent * 9 / 10) << p->client().nickname();
    // No tolerance here: a single frame reaching the wrong side fails.
    for (Player* p : c.deaf) EXPECT_EQ(Net(*p).counts().framesHeard, before[p]) << p->client().nickname();
  }
  // Counted by group because a1 did hear n1, so its total is not zero.
  EXPECT_EQ(Net(a1).counts().framesHeardByGroup.count(70), 0u) << "no American heard a German group frame";
  EXPECT_EQ(Net(g1).counts().framesHeardByGroup.count(50), 0u);

  // g2 played g1's voice through the speaker of g1's voice object, into the mixer.
  const std::string clip = "voice/" + std::to_string(g1.client().actorNumber());
  // The clip is named after the talker's actor number, so what a1 played of n1's voice does not
  // count as g1's.
  EXPECT_FALSE(g2.eng.audio().Played(clip).empty());
  EXPECT_TRUE(a1.eng.audio().Played(clip).empty());
}

TEST_F(VoiceTest, TalkingDucksOtherSoundsButNotSpeaktagOnesAndReleaseRestoresThem) {
  Player& a = VoicePlayer("a");
  Player& b = VoicePlayer("b");
  GameObject& music = a.eng.scene().CreateObject("Music");
  auto& musicSource = music.AddComponent<engine::AudioSource>();
  GameObject& radio = a.eng.scene().CreateObject("Radio");
  radio.SetTag(kSpeakTag);
  auto& radioSource = radio.AddComponent<engine::AudioSource>();
  // 0.7 tells an untouched source from one that was ducked to 0 or restored to 1.
  radioSource.SetVolume(0.7f);
  // Only a's scene has the component that ducks, so b serves just as the other voice.
  a.eng.scene().CreateObject("Audio").AddComponent<WarAudioMananger>();
  InVoice(a, 1);
  InVoice(b, 1);
  // The ducking starts at 0.1 on its first frame, so it needs a few frames before full volume can
  // be expected.
  Frames(5);
  EXPECT_FLOAT_EQ(musicSource.volume(), 1);
  Press(a, engine::PointerEventKind::Down);
  Frames(3);
  EXPECT_FLOAT_EQ(musicSource.volume(), 0) << "talking ducks the rest";
  EXPECT_FLOAT_EQ(radioSource.volume(), 0.7f);
  Press(a, engine::PointerEventKind::Up);
  Frames(3);
  EXPECT_FLOAT_EQ(musicSource.volume(), 1);
  // Hearing b ducks too (b's voice object on a's side plays).
  Press(b, engine::PointerEventKind::Down);
  // Unlike a's own talking, b's voice has to travel and start playing first, hence waiting instead
  // of a fixed three frames.
  ASSERT_TRUE(FramesUntil([&] { return musicSource.volume() == 0; }, 100)) << "hearing ducks the rest";
  EXPECT_FLOAT_EQ(radioSource.volume(), 0.7f);
  Press(b, engine::PointerEventKind::Up);
  // The volume comes back only when the speaker has played out what it had received, so this waits
  // too.
  EXPECT_TRUE(FramesUntil([&] { return musicSource.volume() == 1; }, 100));
}

TEST(WarAudioMananger, WithoutVoiceObjectsSoundsAreAtFullVolumeFromTheSecondFrame) {
  engine::Engine eng(ferrox::TestEngineSettings());
  auto& source = eng.scene().CreateObject("Music").AddComponent<engine::AudioSource>();
  GameObject& tagged = eng.scene().CreateObject("Radio");
  tagged.SetTag(kSpeakTag);
  auto& kept = tagged.AddComponent<engine::AudioSource>();
  kept.SetVolume(0.3f);
  eng.scene().CreateObject("Audio").AddComponent<WarAudioMananger>();
  eng.Step(0.02f);
  EXPECT_FLOAT_EQ(source.volume(), 0.1f) << "the first frame uses 0.1";
  eng.Step(0.02f);
  EXPECT_FLOAT_EQ(source.volume(), 1);
  // The tagged source keeps its own volume through both the first frame's 0.1 and the later 1.
  EXPECT_FLOAT_EQ(kept.volume(), 0.3f);
}

TEST(WarAudioMananger, ASpeakerPlayingWhileNotJoinedDoesNotDuck) {
  engine::Engine eng(ferrox::TestEngineSettings());
  eng.scene().CreateObject("VoiceNetwork").AddComponent<VoiceNetwork>();  // never connected
  auto& source = eng.scene().CreateObject("Music").AddComponent<engine::AudioSource>();
  GameObject& vo = eng.scene().CreateObject("VoiceObject");
  auto& speaker = vo.AddComponent<VoiceSpeaker>();
  vo.AddComponent<WarSpeakCompnent>();
  eng.scene().CreateObject("Audio").AddComponent<WarAudioMananger>();
  std::string error;
  // The recorder is used without a network: its frames go straight into the speaker below, which
  // gives a playing speaker on a client that never joined.
  auto rec = ::voice::Recorder::Create({}, ::voice::VoiceSource::Tone(300), error);
  ASSERT_TRUE(rec) << error;
  rec->SetEnabled(true);
  rec->SetTransmit(true);
  bool played = false;
  for (int i = 0; i < 50; ++i) {
    // Frames are handed over before the step so that the speaker has them when it updates. The
    // recorder follows the engine's clock, so fifty steps of 0.02 s make one second of tone.
    for (const auto& f : rec->Advance(eng.time().unscaledTime)) speaker.Receive(f);
    eng.Step(0.02f);
    played = played || speaker.IsPlaying();
    // Frame 0 is left out because the volume starts at 0.1 there, whether or not anyone speaks.
    if (i > 0) { EXPECT_FLOAT_EQ(source.volume(), 1) << "frame " << i; }
  }
  // Keeps the test from passing merely because the speaker stayed silent.
  EXPECT_TRUE(played) << "the speaker did play";
}

TEST_F(VoiceTest, AudioGroupActionWiresNothingWithoutAudioButton) {
  Player& p = VoicePlayer("p");
  GameObject& talk = p.eng.scene().CreateObject("Talk");
  GameObject& silent = p.eng.scene().CreateObject("Silent");
  GameObject& marker = p.eng.scene().CreateObject("Marker");
  GameObject& character = p.eng.scene().CreateObject("Character");
  auto& rec = character.AddComponent<VoiceRecorder>();
  (void)marker;
  // `audioButton` is left out on purpose; everything else the action needs is there, so its
  // absence alone explains the result.
  nlohmann::json act{{"type", "FerroxAudioGroupAction"},
                     {"audioButtonSpeek", {{"ref", "Talk"}}},
                     {"audioButtonSilent", {{"ref", "Silent"}}},
                     {"campType", 2},
                     {"character", {{"ref", "Character"}}}};
  Run(p, nlohmann::json::array({act}));
  EXPECT_FALSE(rec.isEnabled());
  // GetComponent can answer null for a button without a listener, which is what is being asked;
  // EventTriggerListener::Get returns a reference and could not.
  EXPECT_EQ(talk.GetComponent<engine::EventTriggerListener>(), nullptr);
  EXPECT_EQ(silent.GetComponent<engine::EventTriggerListener>(), nullptr);

  // The marker has no handler of its own in this test: only its presence lets the action wire the
  // other two buttons.
  act["audioButton"] = {{"ref", "Marker"}};
  Run(p, nlohmann::json::array({act}));
  EXPECT_TRUE(rec.isEnabled());
  // The player has not joined a room, and no button was clicked yet: the action itself sets the
  // group on the client.
  EXPECT_EQ(Net(p).client().globalAudioGroup(), GermanyGroup);
  engine::PointerEventData d;
  // These buttons work by click, not by holding: one click on Talk starts sending and it goes on
  // until Silent is clicked.
  engine::EventTriggerListener::Get(talk).OnPointerEvent(engine::PointerEventKind::Click, d);
  EXPECT_TRUE(rec.IsTransmitting());
  EXPECT_EQ(rec.audioGroup(), GermanyGroup);
  engine::EventTriggerListener::Get(silent).OnPointerEvent(engine::PointerEventKind::Click, d);
  EXPECT_FALSE(rec.IsTransmitting());
}

TEST_F(VoiceTest, StartupAndStopFollowTheSettingsAndExitAlwaysDisconnects) {
  Player& p = VoicePlayer("p");
  VoiceNetwork& n = Net(p);
  // Offline (not connected to the room service yet is still online: the
  // connection exists); auto-connect off keeps voice off.
  n.settings.autoConnect = false;
  Join(p, "match");
  Run(p, nlohmann::json::array({Startup(true)}));
  // Enough frames for a connection attempt to show; the state must not have moved at all.
  Frames(20);
  EXPECT_EQ(n.client().state(), VoiceClientState::Uninitialized);
  EXPECT_FALSE(n.settings.autoTransmit) << "the action turns auto-transmit off";

  n.settings.autoConnect = true;
  Run(p, nlohmann::json::array({Startup(true)}));
  ASSERT_TRUE(FramesUntil([&] { return n.isJoined(); }));
  // Pins the numeric value of the joined state, so reordering the enum fails here.
  EXPECT_EQ(int(n.client().state()), 8);

  // Started again while joined: it leaves and joins the room's voice again.
  std::vector<VoiceClientState> seen;
  // Set only now, so the first state recorded is the first change caused by the second start.
  n.client().SetStateHandler([&](VoiceClientState, VoiceClientState to) { seen.push_back(to); });
  Run(p, nlohmann::json::array({Startup(true)}));
  ASSERT_TRUE(FramesUntil([&] { return n.isJoined(); }));
  EXPECT_EQ(seen.front(), VoiceClientState::Leaving);

  n.settings.autoDisconnect = false;
  Run(p, nlohmann::json::array({Startup(false)}));
  // Gives a disconnect time to happen before the test says that there was none.
  Frames(10);
  EXPECT_TRUE(n.isJoined()) << "stop without auto-disconnect leaves voice on";
  n.settings.autoDisconnect = true;
  Run(p, nlohmann::json::array({Startup(false)}));
  ASSERT_TRUE(FramesUntil([&] { return n.client().state() == VoiceClientState::Disconnected; }));

  Run(p, nlohmann::json::array({Startup(true)}));
  ASSERT_TRUE(FramesUntil([&] { return n.isJoined(); }));
  // Off again, so the disconnect below can only come from the exit action, which does not ask this
  // setting.
  n.settings.autoDisconnect = false;
  Run(p, nlohmann::json::array({nlohmann::json{{"type", "FerroxVoiceExit"}}}));
  EXPECT_TRUE(FramesUntil([&] { return n.client().state() == VoiceClientState::Disconnected; }));
}

TEST(VoiceStartup, WithoutARoomConnectionVoiceStaysOffUnlessOfflineWorkIsAllowed) {
  engine::Engine eng(ferrox::TestEngineSettings());
  auto& n = eng.scene().CreateObject("VoiceNetwork").AddComponent<VoiceNetwork>();
  n.serverAddress = "127.0.0.1:9";  // nobody answers; only the attempt counts
  eng.Step(0.01f);
  EXPECT_TRUE(n.roomOfflineMode());
  VoiceStartup(&n);
  EXPECT_EQ(n.client().state(), VoiceClientState::Uninitialized);
  n.settings.workInOfflineMode = true;
  VoiceStartup(&n);
  // Checked right after the call, with no step between, so the outcome does not depend on the
  // address being reachable.
  EXPECT_EQ(n.client().state(), VoiceClientState::Connecting);
  VoiceStartup(nullptr);  // no live instance: nothing happens
}

}  // namespace
}  // namespace ferrox::voice::test
