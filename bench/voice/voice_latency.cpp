// ferrox-voice-latency — mouth-to-ear delay of voice on loopback: a recorder
// (the speech-like signal) hands 20 ms frames to a voice client, the voice
// server (its own thread, as in ferrox-room-server) forwards them, a second
// voice client hands them to a speaker, jitter buffer included. Both players
// run one game loop at --fps on the wall clock, as the game does. A frame's
// delay is from the moment the recorder hands it out to the moment the
// speaker plays its first sample; talk comes in spurts, each starting the
// jitter buffer afresh.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

#include "cli/command_line.h"
#include "roomnet/voice/recorder.h"
#include "roomnet/voice/speaker.h"
#include "roomnet/voice/voice_client.h"
#include "services/room/voice_server.h"

namespace {

using Clock = std::chrono::steady_clock;
double NowS() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(p / 100.0 * double(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"ferrox-voice-latency: mouth-to-ear delay of voice through the voice server on loopback"};
  int spurts = 30, fps = 60, tickUs = 500;
  double talk = 1.0, pause = 0.5;
  app.add_option("--spurts", spurts, "talk spurts")->check(CLI::Range(1, 1000))->capture_default_str();
  app.add_option("--talk", talk, "seconds of each spurt")->check(CLI::Range(0.1, 10.0))->capture_default_str();
  app.add_option("--pause", pause, "seconds between spurts")->check(CLI::Range(0.2, 10.0))->capture_default_str();
  app.add_option("--fps", fps, "game frames per second of both players")
      ->check(CLI::Range(10, 1000))
      ->capture_default_str();
  app.add_option("--tick-us", tickUs, "shortest voice server frame (ferrox-room-server --voice-tick-us)")
      ->capture_default_str();
  if (auto rc = ferrox::cli::Parse(app, argc, argv)) return *rc;

  roomserver::VoiceTickets tickets;
  roomserver::VoiceServer server({}, tickets, {});
  if (!server.Start()) return 1;
  std::atomic<bool> stop{false};
  std::thread serverThread([&] {
    while (!stop) {
      const auto start = Clock::now();
      server.Service(std::int64_t(NowS() * 1000), 1);
      const auto spent = Clock::now() - start;
      if (spent < std::chrono::microseconds(tickUs))
        std::this_thread::sleep_for(std::chrono::microseconds(tickUs) - spent);
    }
  });

  const std::string address = "127.0.0.1:" + std::to_string(server.port());
  voice::VoiceClient mouth({}), ear({});
  mouth.SetTicket(tickets.Issue("match", 1, "1"));
  ear.SetTicket(tickets.Issue("match", 2, "2"));
  voice::Speaker speaker;
  double now = NowS();
  ear.SetFrameHandler([&](const voice::VoiceFrame& f) { speaker.Receive(f, now); });
  mouth.Connect(address);
  ear.Connect(address);
  for (double until = NowS() + 10; NowS() < until && !(mouth.isJoined() && ear.isJoined());) {
    now = NowS();
    mouth.Service(std::int64_t(now * 1000));
    ear.Service(std::int64_t(now * 1000));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!mouth.isJoined() || !ear.isJoined()) {
    std::fprintf(stderr, "ferrox-voice-latency: the voice clients did not join\n");
    stop = true;
    serverThread.join();
    return 1;
  }

  std::string error;
  auto rec = voice::Recorder::Create({}, voice::VoiceSource::Generated(voice::SpeechLikeSample), error);
  if (!rec) {
    std::fprintf(stderr, "ferrox-voice-latency: %s\n", error.c_str());
    return 1;
  }
  rec->SetEnabled(true);
  std::map<std::uint16_t, double> handedOut;  // sequence -> when the recorder handed the frame out
  std::vector<std::uint16_t> spurtFirst;      // first sequence of each spurt
  std::vector<double> delays;
  // Receiver side: samples played in the current spurt, and where it started.
  int spurt = -1;
  std::size_t played = 0;
  double lastEnd = -1;

  const double frame = 1.0 / fps;
  const double start = NowS() + 0.1;
  double next = start;
  const double end = start + spurts * (talk + pause) + 0.5;
  while (next < end) {
    std::this_thread::sleep_until(
        Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(next))));
    now = NowS();
    const double t = now - start;
    const int k = int(t / (talk + pause));
    const bool talking = k < spurts && t - k * (talk + pause) < talk;
    if (talking && !rec->transmit()) spurtFirst.push_back(std::uint16_t(rec->framesSent()));
    rec->SetTransmit(talking);
    // As the game's recorder: frames on the voice room's grid.
    if (auto due = mouth.NextFrameDueMs(std::int64_t(now * 1000))) rec->AlignFrames(double(*due) / 1000.0);
    for (const auto& f : rec->Advance(now)) {
      handedOut[f.sequence] = now;
      mouth.SendFrame(f);
    }
    mouth.Service(std::int64_t(now * 1000));
    ear.Service(std::int64_t(now * 1000));
    speaker.Advance(now);
    for (const auto& c : speaker.TakeOutput()) {
      if (lastEnd < 0 || c.time > lastEnd + 0.05) {
        ++spurt;
        played = 0;
      }
      if (spurt < 0 || spurt >= int(spurtFirst.size())) continue;
      // Each 20 ms of a spurt's output is one frame, in order.
      for (std::size_t s =
               (played + voice::kVoiceFrameSamples - 1) / voice::kVoiceFrameSamples * voice::kVoiceFrameSamples;
           s < played + c.samples.size(); s += voice::kVoiceFrameSamples) {
        const auto seq = std::uint16_t(spurtFirst[std::size_t(spurt)] + s / voice::kVoiceFrameSamples);
        auto it = handedOut.find(seq);
        // A tick's samples cannot leave before the frame that made them: at `now`.
        const double out = std::max(c.time + double(s - played) / voice::kVoiceSampleRate, now);
        if (it != handedOut.end()) delays.push_back(out - it->second);
      }
      played += c.samples.size();
      lastEnd = c.time + double(c.samples.size()) / voice::kVoiceSampleRate;
    }
    next += frame;
  }
  stop = true;
  serverThread.join();
  const auto st = speaker.TalkerStats(1);
  std::printf("voice mouth-to-ear: %d spurts of %.1f s, game loop at %d fps, server frames of %d us\n", spurts, talk,
              fps, tickUs);
  std::printf(
      "  recorder hand-out to speaker output: p50 %.1f ms, p99 %.1f ms, max %.1f ms over %zu frames "
      "(%llu played, %llu lost, %llu late)\n",
      1000 * Percentile(delays, 50), 1000 * Percentile(delays, 99), 1000 * Percentile(delays, 100), delays.size(),
      (unsigned long long)st.played, (unsigned long long)st.lost, (unsigned long long)st.late);
  std::printf("  accepted %llu, duplicates %llu, resyncs %llu; frames sent %llu, heard %llu\n",
              (unsigned long long)st.accepted, (unsigned long long)st.duplicates, (unsigned long long)st.resyncs,
              (unsigned long long)mouth.stats().framesSent, (unsigned long long)ear.stats().framesHeard);
  std::printf("  (add the 20 ms a frame takes to fill for the first sample's mouth-to-ear)\n");
  return 0;
}
