// The voice server through real sockets: admission by the room server's
// tickets, forwarding by audio group, limits, and audio that survives the trip.
#include <cmath>
#include <cstdio>
#include <random>

#include "roomnet/voice/recorder.h"
#include "roomnet/voice/speaker.h"
#include "roomnet/voice/voice_control.h"
#include "tests/roomnet/voice/snr.h"
#include "tests/services/room/voice/voice_fixture.h"

namespace voicetest {
namespace {

using voice::VoiceClientState;

class VoiceServerTest : public VoiceFixture {};

TEST_F(VoiceServerTest, FramesReachOnlyTheListenersOfTheirGroup) {
  StartVoice();
  Player& g1 = Talker("g1", "match", 70);
  Player& g2 = Talker("g2", "match", 70);
  Player& a1 = Talker("a1", "match", 50);
  Player& a2 = Talker("a2", "match", 50);
  Player& n1 = Talker("n1", "match", 0);
  Player& other = Talker("x1", "other-match", 70);  // another game room, same group
  EXPECT_EQ(g1.voice->roomName(), "match");
  EXPECT_EQ((*g1.game)->voiceServerAddress(), VoiceAddress()) << "the room server names its voice port";
  EXPECT_EQ(voiceServer->RoomSize("match"), 5u);

  struct Case {
    Player* talker;
    std::uint8_t group;
    std::vector<Player*> hear, deaf;
  };
  const Case cases[] = {
      {&g1, 70, {&g2}, {&a1, &a2, &n1, &other}},
      {&a1, 50, {&a2}, {&g1, &g2, &n1, &other}},
      {&n1, 0, {&g1, &g2, &a1, &a2}, {&other}},
      {&g2, 0, {&g1, &a1, &a2, &n1}, {&other}},
  };
  for (const auto& c : cases) {
    for (auto& p : players) p->heard.clear();
    Say(*c.talker, c.group, 10);
    const auto talker = std::uint32_t((*c.talker->game)->actorNumber());
    for (Player* p : c.hear) {
      EXPECT_EQ(p->HeardFrom()[talker], 10) << (*p->game)->userId() << " from " << (*c.talker->game)->userId();
      for (const auto& f : p->heard) EXPECT_EQ(f.group, c.group);
    }
    for (Player* p : c.deaf) EXPECT_TRUE(p->heard.empty()) << (*p->game)->userId() << " heard group " << int(c.group);
    EXPECT_TRUE(c.talker->heard.empty()) << "a talker does not hear itself";
  }
}

TEST_F(VoiceServerTest, TheTalkerIdIsTheSendersActorWhateverItClaims) {
  StartVoice();
  Player& a = Talker("a", "match", 50);
  Player& b = Talker("b", "match", 50);
  voice::VoiceFrame f;
  f.talker = std::uint32_t((*b.game)->actorNumber());  // pretends to be b
  f.group = 50;
  f.payload = {9, 9};
  ASSERT_TRUE(a.voice->SendFrame(f));
  PumpAll(20);
  ASSERT_EQ(b.heard.size(), 1u);
  EXPECT_EQ(b.heard[0].talker, std::uint32_t((*a.game)->actorNumber()));
}

TEST_F(VoiceServerTest, ChangingGroupsAddsAndRemovesListenedGroups) {
  StartVoice();
  Player& g = Talker("g", "match", 70);
  Player& a = Talker("a", "match", 50);
  g.voice->ChangeAudioGroups({}, {50});
  PumpAll(10);
  Say(a, 50, 5);
  EXPECT_EQ(g.heard.size(), 5u) << "an added group is heard";
  g.heard.clear();
  g.voice->ChangeAudioGroups({0}, {});
  PumpAll(10);
  Say(a, 50, 5);
  EXPECT_TRUE(g.heard.empty()) << "0 in remove drops every added group";
  a.voice->SetGlobalAudioGroup(70);
  PumpAll(10);
  Say(g, 70, 5);
  EXPECT_EQ(a.heard.size(), 5u) << "the new global group is heard";
}

TEST_F(VoiceServerTest, AdmitsOnlySeatsTheRoomServerHandedOut) {
  StartVoice();
  struct Case {
    const char* name;
    std::vector<std::uint8_t> ticket;
  };
  const Case cases[] = {
      {"forged ticket", std::vector<std::uint8_t>(16, 0xAB)},
      {"short ticket", {1, 2, 3}},
  };
  for (const auto& c : cases) {
    auto p = std::make_unique<Player>();
    p->voice = std::make_unique<voice::VoiceClient>(voice::VoiceClientSettings{});
    p->voice->SetTicket(c.ticket);
    ASSERT_TRUE(p->voice->Connect(VoiceAddress()));
    Player* raw = p.get();
    players.push_back(std::move(p));
    EXPECT_TRUE(PumpAllUntil([&] { return raw->voice->state() == VoiceClientState::Disconnected; })) << c.name;
    EXPECT_NE(raw->voice->lastRefusal().find("join the game room first"), std::string::npos) << c.name;
  }
  EXPECT_EQ(voiceServer->stats().refusals, 2u);
  EXPECT_EQ(voiceServer->roomCount(), 0u);
}

TEST_F(VoiceServerTest, LeavingTheGameRoomEndsTheSeatsVoice) {
  StartVoice();
  Player& a = Talker("a", "match", 50);
  Player& b = Talker("b", "match", 50);
  const auto oldTicket = (*a.game)->voiceTicket();
  ASSERT_TRUE((*a.game)->LeaveRoom());
  ASSERT_TRUE(PumpAllUntil([&] { return a.voice->state() == VoiceClientState::ConnectedToMaster; }));
  EXPECT_NE(a.voice->lastRefusal().find("left game room 'match'"), std::string::npos) << a.voice->lastRefusal();
  EXPECT_EQ(voiceServer->RoomSize("match"), 1u);
  // The old ticket is dead: offering it again is refused, and nothing is sent.
  PumpAll(50);
  EXPECT_EQ(a.voice->state(), VoiceClientState::ConnectedToMaster) << "a dead ticket is not offered again";
  EXPECT_FALSE(a.voice->SendFrame(voice::VoiceFrame{0, 50, 0, {1}}));
  // A new seat in another room brings a new ticket and a new voice room.
  ASSERT_TRUE((*a.game)->JoinOrCreateRoom("rematch", {}));
  ASSERT_TRUE(PumpAllUntil([&] { return (*a.game)->inRoom(); }));
  EXPECT_NE((*a.game)->voiceTicket(), oldTicket);
  a.voice->SetTicket((*a.game)->voiceTicket());
  ASSERT_TRUE(PumpAllUntil([&] { return a.voice->isJoined(); }));
  EXPECT_EQ(a.voice->roomName(), "rematch");
  Say(b, 0, 3);
  EXPECT_TRUE(a.heard.empty()) << "voice rooms follow game rooms";
}

// Moving from one game room to the next, the old seat's Left can reach the
// voice client after it has already asked to join with the new ticket. The
// Left is the old seat's: the new ticket must stay good for later joins.
TEST_F(VoiceServerTest, TheOldSeatsLeftArrivingWhileJoiningTheNewSeatSparesTheNewTicket) {
  StartVoice();
  Player& a = Talker("a", "match", 50);
  ASSERT_TRUE((*a.game)->LeaveRoom());
  // The servers and the game client go on; the voice client is not serviced,
  // so the voice server's Left for "match" waits for it on the wire.
  const auto servers = [&] {
    Pump(1);
    voiceServer->Service(now);
  };
  const auto left = [&] {
    return voiceServer->RoomSize("match") == 0 && (*a.game)->clientState() == ClientState::ConnectedToMaster;
  };
  for (int i = 0; i < 400 && !left(); ++i) servers();
  ASSERT_TRUE(left());
  ASSERT_TRUE((*a.game)->JoinOrCreateRoom("rematch", {}));
  for (int i = 0; i < 400 && !(*a.game)->inRoom(); ++i) servers();
  ASSERT_TRUE((*a.game)->inRoom());
  ASSERT_TRUE(a.voice->isJoined()) << "it has not heard of the Left yet";
  a.voice->SetTicket((*a.game)->voiceTicket());
  ASSERT_EQ(a.voice->state(), VoiceClientState::Joining);
  ASSERT_TRUE(PumpAllUntil([&] { return a.voice->isJoined(); }));
  EXPECT_EQ(a.voice->roomName(), "rematch");
  // Leaving on request joins the current game room's voice again.
  ASSERT_TRUE(a.voice->LeaveRoom());
  EXPECT_TRUE(PumpAllUntil([&] { return a.voice->isJoined(); })) << voice::ToString(a.voice->state());
  EXPECT_EQ(a.voice->roomName(), "rematch");
}

TEST_F(VoiceServerTest, LeaveRoomRejoinsTheCurrentGameRoomsVoice) {
  StartVoice();
  Player& a = Talker("a", "match", 50);
  ASSERT_TRUE(a.voice->LeaveRoom());
  EXPECT_EQ(a.voice->state(), VoiceClientState::Leaving);
  std::vector<VoiceClientState> seen;
  a.voice->SetStateHandler([&](VoiceClientState, VoiceClientState to) { seen.push_back(to); });
  ASSERT_TRUE(PumpAllUntil([&] { return a.voice->isJoined(); }));
  EXPECT_EQ(seen, (std::vector<VoiceClientState>{VoiceClientState::ConnectedToMaster, VoiceClientState::Joining,
                                                 VoiceClientState::Joined}));
  a.voice->Disconnect();
  ASSERT_TRUE(PumpAllUntil([&] { return a.voice->state() == VoiceClientState::Disconnected; }));
  ASSERT_TRUE(a.voice->Reconnect());
  ASSERT_TRUE(PumpAllUntil([&] { return a.voice->isJoined(); }));
  EXPECT_EQ(int(VoiceClientState::Joined), 8);

  // A stop and a start within one frame: the start does not wait for the goodbye.
  a.voice->Disconnect();
  EXPECT_EQ(a.voice->state(), VoiceClientState::Disconnecting);
  ASSERT_TRUE(a.voice->Reconnect());
  ASSERT_TRUE(PumpAllUntil([&] { return a.voice->isJoined(); }));
  PumpAll(20);
  EXPECT_EQ(voiceServer->RoomSize("match"), 1u) << "the old connection still holds a seat";
}

TEST_F(VoiceServerTest, AFloodIsCutToTheFrameRateAndSilentPeersAreDropped) {
  voiceSettings.framesPerSecond = 50;
  voiceSettings.frameBurst = 10;
  StartVoice();
  Player& a = Talker("a", "match", 0);
  Player& b = Talker("b", "match", 0);
  voice::VoiceFrame f{0, 0, 0, {1, 2}};
  for (int i = 0; i < 200; ++i) a.voice->SendFrame(f);  // within one 5 ms frame
  PumpAll(20);
  EXPECT_LE(b.heard.size(), 12u);
  EXPECT_GE(voiceServer->stats().rateLimited, 180u);

  // A peer that says nothing for longer than the time-out loses its slot.
  const auto before = voiceServer->stats().timeouts;
  for (int i = 0; i < 40; ++i) {
    now += 500;
    voiceServer->Service(now);
    b.voice->Service(now);  // b keeps pinging; a is silent
    server->Service(now);
    for (auto& c : clients) c->client->Service(now);
  }
  EXPECT_EQ(voiceServer->stats().timeouts, before + 1);
  EXPECT_EQ(voiceServer->RoomSize("match"), 1u);
}

// While the server does not read its socket (a stall, a long frame), frames
// pile up and are read at once: those sent at a talker's own pace all go
// through; a flood still gets no more than the rate over the stall plus the burst.
TEST_F(VoiceServerTest, FramesQueuedWhileTheServerLaggedAreCountedAtTheRateTheyCame) {
  struct Case {
    const char* what;
    int stallMs, framesPer20Ms;
    std::size_t minHeard, maxHeard;
  };
  // 75 frames/s with bursts of 25 (the defaults): a 1 s stall allows 100.
  const Case cases[] = {
      {"a talker, 1 s stall", 1000, 1, 50, 50},
      {"a talker, 3 s stall", 3000, 1, 150, 150},
      {"a flood, 1 s stall", 1000, 6, 95, 101},
  };
  StartVoice();
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string room = "match" + std::to_string(++k);
    Player& a = Talker("a" + room, room, 0);
    Player& b = Talker("b" + room, room, 0);
    PumpAll(10);
    const auto limitedBefore = voiceServer->stats().rateLimited;
    voice::VoiceFrame f{0, 0, 0, {1, 2}};
    for (int t = 0; t < c.stallMs; t += 20) {
      now += 20;
      for (int i = 0; i < c.framesPer20Ms; ++i) {
        ASSERT_TRUE(a.voice->SendFrame(f));
        ++f.sequence;
      }
      a.voice->Service(now);  // sends; the voice server reads nothing meanwhile
    }
    PumpAll(20);
    const std::size_t sent = std::size_t(c.stallMs / 20 * c.framesPer20Ms);
    EXPECT_GE(b.heard.size(), c.minHeard);
    EXPECT_LE(b.heard.size(), c.maxHeard);
    EXPECT_EQ(b.heard.size() + (voiceServer->stats().rateLimited - limitedBefore), sent);
  }
}

// A room's talkers put their frames on the room's phase in the server's
// clock; rooms opened one after another get different phases.
TEST_F(VoiceServerTest, ARoomsTalkersShareAPhaseOfTheServersClock) {
  StartVoice();
  Player& a1 = Talker("a1", "match", 0);
  Player& a2 = Talker("a2", "match", 0);
  Player& x = Talker("x", "other-match", 0);
  // One process, one clock: once the first pings are answered, the
  // estimates are off by no more than the manual clock's steps, even for the
  // clients whose first pong waited while the others were joining.
  ASSERT_TRUE(PumpAllUntil([&] {
    for (auto& p : players)
      if (!p->voice->serverOffsetMs() || std::abs(*p->voice->serverOffsetMs()) > 5) return false;
    return true;
  }));
  EXPECT_EQ(a1.voice->phaseMs(), a2.voice->phaseMs());
  EXPECT_NE(a1.voice->phaseMs(), x.voice->phaseMs());
  for (std::int64_t t = now; t < now + 40; t += 3) {
    const auto due = a1.voice->NextFrameDueMs(t);
    ASSERT_TRUE(due);
    EXPECT_GT(*due, t);
    EXPECT_LE(*due, t + voice::kVoiceFrameMs);
    EXPECT_EQ(due, a2.voice->NextFrameDueMs(t)) << "talkers of one room send together";
    EXPECT_NE(due, x.voice->NextFrameDueMs(t)) << "rooms take turns";
  }
  a1.voice->Disconnect();
  PumpAll(5);
  EXPECT_FALSE(a1.voice->NextFrameDueMs(now)) << "no grid while not joined";
}

// The first frame of a room waits holdMs for the others, and they reach
// each listener together; with no hold each goes at once.
TEST_F(VoiceServerTest, ARoomsFramesWithinTheHoldLeaveTogether) {
  for (int holdMs : {0, 2}) {
    SCOPED_TRACE("hold " + std::to_string(holdMs) + " ms");
    players.clear();
    voiceSettings.holdMs = holdMs;
    StartVoice();
    const std::string room = "match" + std::to_string(holdMs);
    Player& t1 = Talker("t1" + room, room, 0);
    Player& t2 = Talker("t2" + room, room, 0);
    Player& l = Talker("l" + room, room, 0);
    PumpAll(10);
    const voice::VoiceFrame f{0, 0, 0, {1, 2, 3}};
    const auto step = [&](Player* talker) {
      if (talker) {
        ASSERT_TRUE(talker->voice->SendFrame(f));
        talker->voice->Service(now);
      }
      voiceServer->Service(now);
      l.voice->Service(now);
    };
    step(&t1);
    EXPECT_EQ(l.heard.size(), holdMs ? 0u : 1u) << "the first frame";
    ++now;
    step(&t2);
    EXPECT_EQ(l.heard.size(), holdMs ? 0u : 2u) << "the second frame, within the hold";
    ++now;
    step(nullptr);
    EXPECT_EQ(l.heard.size(), 2u) << "both, once the hold is over";
    PumpAll(5);
    EXPECT_EQ(t1.HeardFrom().size(), 1u);
    EXPECT_EQ(t2.HeardFrom().size(), 1u);
  }
}

TEST_F(VoiceServerTest, OneAddressCannotHoldMoreSlotsWithoutAHelloThanItsCap) {
  voiceSettings.maxWaitingPerAddress = 3;
  StartVoice();
  roomnet::EnetHostPtr host(enet_host_create(nullptr, 8, 2, 0, 0));
  ENetAddress addr{};
  ASSERT_TRUE(roomnet::ResolveAddress("127.0.0.1", voiceServer->port(), addr));
  for (int i = 0; i < 6; ++i) enet_host_connect(host.get(), &addr, 2, 0);  // none says hello
  PumpAllUntil([&] {
    ENetEvent ev;
    while (enet_host_service(host.get(), &ev, 0) > 0) {}
    return voiceServer->stats().connects >= 6;
  });
  EXPECT_EQ(voiceServer->stats().connects, 6u);
  EXPECT_EQ(voiceServer->stats().addressCapRefusals, 3u);
  EXPECT_EQ(voiceServer->waitingPeers(), 3);
  // A player with a ticket still gets in once the silent ones time out.
  for (int i = 0; i < 12; ++i) {
    now += 500;
    voiceServer->Service(now);
  }
  EXPECT_EQ(voiceServer->waitingPeers(), 0);
  Player& a = Talker("a", "match", 0);
  EXPECT_TRUE(a.voice->isJoined());
}

TEST_F(VoiceServerTest, MalformedDatagramsAreCountedAndDropped) {
  StartVoice();
  Player& a = Talker("a", "match", 0);
  Player& b = Talker("b", "match", 0);
  // A raw ENet peer sends garbage on both channels after a good hello.
  roomnet::EnetHostPtr host(enet_host_create(nullptr, 1, 2, 0, 0));
  ENetAddress addr{};
  ASSERT_TRUE(roomnet::ResolveAddress("127.0.0.1", voiceServer->port(), addr));
  ENetPeer* peer = enet_host_connect(host.get(), &addr, 2, 0);
  ASSERT_TRUE(PumpAllUntil([&] {
    ENetEvent ev;
    while (enet_host_service(host.get(), &ev, 0) > 0)
      if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
    return peer->state == ENET_PEER_STATE_CONNECTED;
  }));
  const std::uint8_t junk[] = {0xEE, 1, 2, 3};
  roomnet::SendPacket(peer, 0, enet_packet_create(junk, sizeof junk, ENET_PACKET_FLAG_RELIABLE));
  roomnet::SendPacket(peer, 1, enet_packet_create(junk, sizeof junk, 0));
  enet_host_flush(host.get());
  PumpAll(20);
  EXPECT_GE(voiceServer->stats().malformed + voiceServer->stats().outsideRoom, 2u);
  EXPECT_TRUE(b.heard.empty());
  Say(a, 0, 2);
  EXPECT_EQ(b.heard.size(), 2u) << "the server keeps serving";

  // A flood of control messages is cut to the control rate before any is read.
  const auto malformedBefore = voiceServer->stats().malformed;
  for (int i = 0; i < 300; ++i)
    roomnet::SendPacket(peer, 0, enet_packet_create(junk, sizeof junk, ENET_PACKET_FLAG_RELIABLE));
  enet_host_flush(host.get());
  PumpAll(20);
  EXPECT_LE(voiceServer->stats().malformed - malformedBefore, std::uint64_t(voiceSettings.controlBurst) + 5);
  EXPECT_GE(voiceServer->stats().rateLimitedControls, 270u);
  enet_peer_reset(peer);
}

// Recorder to speaker through both voice connections and the server.
class VoiceAudioTest : public VoiceFixture {
 public:
  std::int64_t Now() const { return now; }
  void Step() { PumpAll(1, 10); }
};

double ServerRoundTripSnr(VoiceAudioTest& fx, Player& from, Player& to, double dropRate, voice::Speaker& speaker) {
  const double seconds = 2;
  std::vector<float> ref(std::size_t(seconds * voice::kVoiceSampleRate));
  for (std::size_t i = 0; i < ref.size(); ++i) ref[i] = 0.5f * float(std::sin(2 * M_PI * 440.0 * double(i) / 48000));
  std::string error;
  voice::RecorderSettings rs;
  rs.group = 50;
  auto rec = voice::Recorder::Create(rs, voice::VoiceSource::FromSamples(ref, false), error);
  EXPECT_TRUE(rec) << error;
  rec->SetEnabled(true);
  rec->SetTransmit(true);
  const std::int64_t start = fx.Now();
  double t = 0;
  to.voice->SetFrameHandler([&](const voice::VoiceFrame& f) { speaker.Receive(f, t); });
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<float> out;
  while (t < seconds + 0.4) {
    fx.Step();
    t = double(fx.Now() - start) / 1000.0;
    if (t > seconds) rec->SetTransmit(false);
    for (auto& f : rec->Advance(t))
      if (u(rng) >= dropRate) from.voice->SendFrame(f);
    speaker.Advance(t);
    for (auto& c : speaker.TakeOutput()) out.insert(out.end(), c.samples.begin(), c.samples.end());
  }
  EXPECT_GT(out.size(), ref.size() * 9 / 10);
  return voice::SnrDb(ref, out);
}

// The thresholds of the in-process round trip (tests/roomnet/voice): the
// tone keeps 20 dB clean and 12 dB with 10 % of frames lost, which silence in
// place of the lost frames (10 dB at best) cannot reach.
TEST_F(VoiceAudioTest, ToneSurvivesTheServerAlsoWithLostFrames) {
  StartVoice();
  Player& a = Talker("a", "match", 50);
  Player& b = Talker("b", "match", 50);
  struct Case {
    const char* name;
    double drop, minSnr;
  };
  for (const Case& c : {Case{"clean", 0, 20}, Case{"10% lost", 0.1, 12}}) {
    voice::Speaker speaker;
    const double snr = ServerRoundTripSnr(*this, a, b, c.drop, speaker);
    std::printf("%s: SNR %.1f dB\n", c.name, snr);
    EXPECT_GT(snr, c.minSnr) << c.name;
    const auto talker = std::uint32_t((*a.game)->actorNumber());
    if (c.drop > 0) { EXPECT_GT(speaker.TalkerStats(talker).lost, 12u); }
    PumpAll(40);
  }
}

}  // namespace
}  // namespace voicetest
