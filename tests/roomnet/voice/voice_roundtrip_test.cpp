// Recorder to speaker through the codec and jitter buffer, frame by frame on
// a manual clock, with the decoded audio compared against its source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "engine/audio/audio_mixer.h"
#include "roomnet/voice/recorder.h"
#include "roomnet/voice/server_clock.h"
#include "roomnet/voice/speaker.h"
#include "roomnet/voice/speaker_mixer.h"
#include "tests/roomnet/voice/snr.h"
#include "tests/remove_at_exit.h"

namespace voice {
namespace {

RecorderSettings Settings(std::uint32_t talker, std::uint8_t group) {
  RecorderSettings s;
  s.talker = talker;
  s.group = group;
  return s;
}

struct Link {
  double dropRate = 0;
  bool reorder = false;  // swap neighbouring frames now and then
};

// Runs `seconds` of `source` from a recorder to a speaker; the decoded samples
// of the talker, contiguous from its first chunk.
std::vector<float> RoundTrip(std::unique_ptr<VoiceSource> source, double seconds, Link link, Speaker& speaker) {
  std::string error;
  auto rec = Recorder::Create(Settings(7, 70), std::move(source), error);
  EXPECT_TRUE(rec) << error;
  rec->SetEnabled(true);
  rec->SetTransmit(true);
  std::mt19937 rng(1234);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<float> out;
  std::vector<VoiceFrame> held;
  for (double t = 0; t < seconds + 0.3; t += 0.01) {  // the game ticks twice per voice frame
    if (t > seconds) rec->SetTransmit(false);
    for (auto& f : rec->Advance(t)) {
      if (u(rng) < link.dropRate) continue;
      if (link.reorder && held.empty() && u(rng) < 0.2) {
        held.push_back(std::move(f));
        continue;
      }
      speaker.Receive(f, t);
      for (auto& h : held) speaker.Receive(h, t);
      held.clear();
    }
    speaker.Advance(t);
    for (auto& c : speaker.TakeOutput()) {
      EXPECT_EQ(c.talker, 7u);
      out.insert(out.end(), c.samples.begin(), c.samples.end());
    }
  }
  return out;
}

std::vector<float> Samples(float (*gen)(std::size_t), std::size_t n) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = gen(i);
  return v;
}

float Tone440(std::size_t n) { return 0.5f * static_cast<float>(std::sin(2 * M_PI * 440.0 * n / kVoiceSampleRate)); }

// Thresholds. A waveform SNR is a harsh measure for a perceptual codec, whose
// noise shaping and phase freedom cost dB no listener hears. Measured at
// 24 kbit/s: the tone about 26 dB clean and 17 dB with 10 % lost; the
// speech-like signal about 6 dB either way (the codec does not keep the
// phase of its gliding harmonics, at any bitrate). The tone decides: clean
// it must keep 20 dB, and with 10 % lost 12 dB, which silence in place of
// the lost frames cannot reach (it alone costs 10 log10(1/0.1) = 10 dB, before
// any codec noise), nor can a wrong lag or mangled frames (0 dB or below).
// For the speech-like signal 4 dB and 3 dB show the path keeps it (silence
// and unrelated sound score 0 dB or below).
struct Case {
  const char* name;
  float (*gen)(std::size_t);
  Link link;
  double minSnr;
};

TEST(VoiceRoundTrip, DecodedAudioMatchesTheSource) {
  const Case cases[] = {
      {"tone", Tone440, {}, 20},
      {"speech-like", SpeechLikeSample, {}, 4},
      {"tone, frames reordered", Tone440, {.reorder = true}, 20},
      {"tone, 10% lost", Tone440, {.dropRate = 0.1}, 12},
      {"speech-like, 10% lost", SpeechLikeSample, {.dropRate = 0.1}, 3},
  };
  for (const auto& c : cases) {
    const double seconds = 2;
    const auto ref = Samples(c.gen, static_cast<std::size_t>(seconds * kVoiceSampleRate));
    Speaker speaker;
    const auto out = RoundTrip(VoiceSource::FromSamples(ref, false), seconds, c.link, speaker);
    ASSERT_GT(out.size(), ref.size() * 9 / 10) << c.name;
    const double snr = SnrDb(ref, out);
    std::printf("%s: SNR %.1f dB\n", c.name, snr);
    EXPECT_GT(snr, c.minSnr) << c.name;
    if (c.link.reorder) { EXPECT_EQ(speaker.TalkerStats(7).late, 0u) << c.name; }
    if (c.link.dropRate > 0) { EXPECT_GT(speaker.TalkerStats(7).lost, 12u) << c.name; }
  }
}

TEST(VoiceRoundTrip, SilenceIsNotAGoodMatch) {
  // The measure itself: a path that outputs silence must fail every threshold.
  const auto ref = Samples(Tone440, 2 * kVoiceSampleRate);
  Speaker speaker;
  const auto out = RoundTrip(VoiceSource::Silence(), 2, {}, speaker);
  EXPECT_LT(SnrDb(ref, out), 1);
}

TEST(Recorder, SendsOnlyWhileEnabledAndTransmitting) {
  std::string error;
  auto rec = Recorder::Create(Settings(3, 50), VoiceSource::Tone(300), error);
  ASSERT_TRUE(rec) << error;
  rec->Advance(0);
  EXPECT_TRUE(rec->Advance(1).empty());  // not enabled
  rec->SetTransmit(true);
  EXPECT_FALSE(rec->IsTransmitting());
  rec->SetEnabled(true);
  EXPECT_TRUE(rec->IsTransmitting());
  EXPECT_TRUE(rec->Advance(1).empty());  // the microphone's clock starts now
  auto frames = rec->Advance(1.1);
  ASSERT_EQ(frames.size(), 5u);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].talker, 3u);
    EXPECT_EQ(frames[i].group, 50);
    EXPECT_EQ(frames[i].sequence, i);
    EXPECT_FALSE(frames[i].payload.empty());
  }
  rec->SetTransmit(false);
  EXPECT_FALSE(rec->IsTransmitting());
  EXPECT_TRUE(rec->Advance(1.2).empty());
  rec->SetTransmit(true);
  rec->SetGroup(0);
  frames = rec->Advance(1.24);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].sequence, 5);  // no gap: muted frames were never sent
  EXPECT_EQ(frames[0].group, 0);
}

// Frames complete on the grid they are given: the next one moves to the
// nearest grid point (sooner or later), later ones follow every 20 ms.
TEST(Recorder, AlignedFramesCompleteOnTheGrid) {
  struct Case {
    const char* what;
    bool alignBeforeStart;
    double due, firstAt;  // the grid point given; when the first frame comes out
  };
  // Started at 1.0, the unaligned first frame would complete at 1.020.
  const Case cases[] = {
      {"moved sooner", false, 1.013, 1.013},
      {"moved later", false, 1.027, 1.027},
      {"a grid point frames away", false, 1.013 + 0.2, 1.013},
      {"given before the microphone starts", true, 0.505, 1.025},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    auto rec = Recorder::Create(Settings(1, 0), VoiceSource::Tone(300), error);
    ASSERT_TRUE(rec) << error;
    rec->SetEnabled(true);
    rec->SetTransmit(true);
    if (c.alignBeforeStart) rec->AlignFrames(c.due);
    rec->Advance(1.0);
    if (!c.alignBeforeStart) rec->AlignFrames(c.due);
    for (int k = 0; k < 5; ++k) {
      const double at = c.firstAt + 0.02 * k;
      EXPECT_TRUE(rec->Advance(at - 0.0005).empty()) << "frame " << k << " before its grid point";
      EXPECT_EQ(rec->Advance(at + 0.0005).size(), 1u) << "frame " << k << " at its grid point";
      rec->AlignFrames(c.due);  // the same grid again changes nothing
    }
  }
}

TEST(ServerClock, TrustsTheQuickestOfTheRecentAnswers) {
  ServerClock clock;
  EXPECT_FALSE(clock.offsetMs());
  clock.Add(1000, 5010, 1080);  // 80 ms round trip: the half-way guess is off
  EXPECT_EQ(clock.offsetMs(), 5010 + 40 - 1080);
  clock.Add(2000, 6002, 2004);  // 4 ms: the better answer
  EXPECT_EQ(clock.offsetMs(), 4000);
  clock.Add(3000, 7050, 3200);  // slower again: ignored while the quick one is recent
  EXPECT_EQ(clock.offsetMs(), 4000);
  clock.Add(4000, 9000, 3990);  // came back before it left: not a sample
  EXPECT_EQ(clock.samples(), 3);
  for (int i = 0; i < ServerClock::kSamples; ++i) clock.Add(10000 + i, 20010 + i, 10020 + i);
  EXPECT_EQ(clock.offsetMs(), 10000) << "the quick answer aged out";
  clock.Reset();
  EXPECT_FALSE(clock.offsetMs());
}

TEST(VoiceSource, ReadsAWavFileAtAnyRate) {
  // 24 kHz 16-bit stereo: channels averaged, resampled to 48 kHz.
  const std::string path = ferrox::test::ScratchPath("voice_source_test", ".wav").string();
  const int rate = 24000, frames = 2400;
  std::vector<std::int16_t> pcm;
  for (int i = 0; i < frames; ++i) {
    const auto v = static_cast<std::int16_t>(16000 * std::sin(2 * M_PI * 200.0 * i / rate));
    pcm.push_back(v);
    pcm.push_back(v);
  }
  auto le32 = [](std::FILE* f, std::uint32_t v) { std::fwrite(&v, 4, 1, f); };
  auto le16 = [](std::FILE* f, std::uint16_t v) { std::fwrite(&v, 2, 1, f); };
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fwrite("RIFF", 1, 4, f);
  le32(f, 36 + pcm.size() * 2);
  std::fwrite("WAVEfmt ", 1, 8, f);
  le32(f, 16), le16(f, 1), le16(f, 2), le32(f, rate), le32(f, rate * 4), le16(f, 4), le16(f, 16);
  std::fwrite("data", 1, 4, f);
  le32(f, pcm.size() * 2);
  std::fwrite(pcm.data(), 2, pcm.size(), f);
  std::fclose(f);

  std::string error;
  auto src = VoiceSource::FromWav(path, false, error);
  ASSERT_TRUE(src) << error;
  std::vector<float> out(2 * frames + 100);
  src->Read(out);
  for (int i : {0, 37, 1000, 4001})
    EXPECT_NEAR(out[i], 16000.0 / 32768 * std::sin(2 * M_PI * 200.0 * i / kVoiceSampleRate), 0.01) << i;
  EXPECT_EQ(out[2 * frames + 50], 0.0f);  // past the end: silence

  EXPECT_FALSE(VoiceSource::FromWav(path + ".missing", false, error));
  std::FILE* bad = std::fopen(path.c_str(), "wb");
  std::fwrite("RIFF\xff\xff\xff\x7fWAVEdata\xff\xff\xff\x7f", 1, 20, bad);
  std::fclose(bad);
  EXPECT_FALSE(VoiceSource::FromWav(path, false, error));
  EXPECT_NE(error.find("past the end"), std::string::npos) << error;
}

TEST(Speaker, PlaysEachTalkerIntoTheMixer) {
  std::string error;
  auto a = Recorder::Create(Settings(1, 0), VoiceSource::Tone(300), error);
  auto b = Recorder::Create(Settings(2, 0), VoiceSource::Tone(500), error);
  for (auto* r : {a.get(), b.get()}) r->SetEnabled(true), r->SetTransmit(true);
  Speaker speaker;
  engine::AudioMixer mixer;
  bool wasPlaying = false;
  for (double t = 0; t < 1.5; t += 0.02) {
    if (t > 0.5) b->SetTransmit(false);
    for (auto* r : {a.get(), b.get()})
      for (auto& f : r->Advance(t)) speaker.Receive(f, t);
    speaker.Advance(t);
    wasPlaying |= speaker.IsPlaying(2);
    for (auto& c : speaker.TakeOutput()) PlayVoiceChunk(mixer, std::move(c), "Voice", "speaktag");
  }
  EXPECT_TRUE(wasPlaying);
  EXPECT_TRUE(speaker.IsPlaying(1));
  EXPECT_FALSE(speaker.IsPlaying(2));  // stopped talking a second ago
  EXPECT_TRUE(speaker.IsPlaying());
  EXPECT_EQ(speaker.talkers(), 2u);
  EXPECT_FALSE(mixer.Played("voice/1").empty());
  EXPECT_FALSE(mixer.Played("voice/2").empty());
  EXPECT_EQ(mixer.Played("voice/1").front().tag, "speaktag");
  // Talker 1 is audible in the mix after the jitter delay; talker 2 has ended.
  auto loud = [](const std::vector<float>& v) {
    double e = 0;
    for (float s : v) e += double(s) * s;
    return e / static_cast<double>(v.size());
  };
  EXPECT_GT(loud(mixer.Mix(1.0, 1.4, kVoiceSampleRate)), 0.05);
  EXPECT_GT(loud(mixer.Mix(0.2, 0.4, kVoiceSampleRate)), 0.1);  // both talkers
  EXPECT_EQ(speaker.TalkerStats(1).late, 0u);
}

}  // namespace
}  // namespace voice
