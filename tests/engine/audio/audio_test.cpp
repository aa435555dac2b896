// Audio sources' timing, the mixer's record and its WAV render.
#include "engine/audio/audio_source.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/audio/audio_data.h"
#include "engine/audio/audio_listener.h"
#include "engine/audio/audio_mixer.h"
#include "engine/data/component_registry.h"
#include "engine/data/scene_loader.h"
#include "test_support.h"
#include "tests/remove_at_exit.h"

namespace engine {
namespace {

using Kind = AudioEvent::Kind;
// Exact in binary, so event times can be compared for equality below.
constexpr float kDt = 0.125f;

class AudioTest : public ::testing::Test {
 protected:
  // Automatic play is turned off so that a sound starts just where a test asks for it.
  AudioSource& MakeSource(const char* name) {
    auto& s = eng.scene().CreateObject(name).AddComponent<AudioSource>();
    s.playOnAwake = false;
    return s;
  }
  Engine eng{testing::TempSettings()};
  AudioSource& steps = MakeSource("Player");
  AudioClipPtr walk = AudioClip::Make("walkloop", 1);
  AudioClipPtr land = AudioClip::Make("landclip", 0.5f);
};

// Playing time is the clip length over the pitch. For the one-second clip that is 8, 4 and 16
// steps at pitch 1, 2 and 0.5, and the last of them ends the sound, hence the counts 7, 3 and 15.
TEST_F(AudioTest, PlaysForTheClipLengthOverThePitch) {
  struct Case {
    float pitch;
    int framesPlaying;
  };
  for (Case c : {Case{1, 7}, Case{2, 3}, Case{0.5f, 15}}) {
    SCOPED_TRACE(c.pitch);
    steps.clip = walk;
    steps.SetPitch(c.pitch);
    steps.Play();
    for (int i = 0; i < c.framesPlaying; ++i) {
      eng.Step(kDt);
      ASSERT_TRUE(steps.isPlaying()) << "frame " << i;
    }
    eng.Step(kDt);
    EXPECT_FALSE(steps.isPlaying());
  }
}

TEST_F(AudioTest, LoopPauseResumeStopAndOneShots) {
  steps.clip = walk;
  steps.loop = true;
  steps.Play();
  // Ten steps are 1.25 s, so the one-second loop has wrapped round to 0.25 s. The four steps while
  // paused must leave it there.
  for (int i = 0; i < 10; ++i) eng.Step(kDt);
  EXPECT_TRUE(steps.isPlaying());
  EXPECT_FLOAT_EQ(steps.time(), 0.25f);
  steps.Pause();
  EXPECT_FALSE(steps.isPlaying());
  for (int i = 0; i < 4; ++i) eng.Step(kDt);
  steps.UnPause();
  EXPECT_TRUE(steps.isPlaying());
  EXPECT_FLOAT_EQ(steps.time(), 0.25f);
  steps.Stop();
  EXPECT_FALSE(steps.isPlaying());

  // A one-shot alone makes the source play for its own length.
  steps.PlayOneShot(land, 0.5f);
  EXPECT_TRUE(steps.isPlaying());
  for (int i = 0; i < 4; ++i) eng.Step(kDt);
  EXPECT_FALSE(steps.isPlaying());
  steps.PlayOneShot(land);
  // Stop cuts one-shots off as well as the main clip.
  steps.Stop();
  EXPECT_FALSE(steps.isPlaying());
  // A disabled source neither plays nor keeps sounding.
  steps.Play();
  steps.SetEnabled(false);
  EXPECT_FALSE(steps.isPlaying());
  steps.Play();
  EXPECT_FALSE(steps.isPlaying());
}

TEST_F(AudioTest, MixerRecordsWhatPlaysWhenAndHowLoud) {
  steps.gameObject().SetTag("Player");
  steps.clip = walk;
  eng.Step(kDt);
  steps.Play();
  steps.SetVolume(1);  // unchanged: nothing recorded
  eng.Step(kDt);
  steps.SetVolume(0.1f);  // ducked while playing
  // A one-shot's scale is multiplied by the source volume: 0.5 * 0.1 = 0.05, the volume recorded
  // for it.
  steps.PlayOneShot(land, 0.5f);
  eng.Step(kDt);
  // Stop ends both sounds, and each gets its own Stop event at 0.375 s, the source's clip ahead of
  // the one-shot.
  steps.Stop();
  steps.SetVolume(0.7f);  // silent: nothing to record

  const auto& ev = eng.audio().events();
  ASSERT_EQ(ev.size(), 5u);
  // Times and volumes are compared exactly, which holds because the times are multiples of 0.125
  // and halving 0.1f loses nothing.
  auto at = [&](std::size_t i) { return std::make_tuple(ev[i].kind, ev[i].time, ev[i].clip, ev[i].volume); };
  EXPECT_EQ(at(0), std::make_tuple(Kind::Play, 0.125, std::string("walkloop"), 1.0f));
  EXPECT_EQ(at(1), std::make_tuple(Kind::Volume, 0.25, std::string("walkloop"), 0.1f));
  EXPECT_EQ(at(2), std::make_tuple(Kind::OneShot, 0.25, std::string("landclip"), 0.05f));
  EXPECT_EQ(at(3), std::make_tuple(Kind::Stop, 0.375, std::string("walkloop"), 0.1f));
  EXPECT_EQ(at(4), std::make_tuple(Kind::Stop, 0.375, std::string("landclip"), 0.05f));
  EXPECT_EQ(ev[0].source, "Player");
  EXPECT_EQ(ev[0].tag, "Player");
  EXPECT_EQ(eng.audio().Played("landclip").size(), 1u);
  // Without a name Played returns the starts, here one Play and one OneShot; Volume and Stop
  // events do not count.
  EXPECT_EQ(eng.audio().Played().size(), 2u);
}

TEST_F(AudioTest, FreeStandingSoundAtAPointIsAttenuatedAndGoesAway) {
  auto& ears = eng.scene().CreateObject("Main Camera");
  ears.AddComponent<AudioListener>();
  GameObject* o = AudioSource::PlayClipAtPoint(land, {0, 0, 250.5f}, 0.8f);
  ASSERT_NE(o, nullptr);
  // The object goes away by itself, so a handle is kept to ask about it later without touching a
  // dead pointer.
  const GameObjectHandle h = o->handle();
  EXPECT_EQ(o->transform().position(), Vec3(0, 0, 250.5f));
  EXPECT_TRUE(o->GetComponent<AudioSource>()->isPlaying());
  auto played = eng.audio().Played("landclip");
  ASSERT_EQ(played.size(), 1u);
  EXPECT_FLOAT_EQ(played[0].volume, 0.8f);
  // The falloff is linear, from full at distance 1 to nothing at 500: 249.5 / 499 = 0.5 here. It
  // is recorded apart from the volume, which stays 0.8.
  EXPECT_FLOAT_EQ(played[0].attenuation, (500 - 250.5f) / 499);
  EXPECT_EQ(played[0].source, "One shot audio");
  eng.Step(kDt);
  EXPECT_NE(h.Get(), nullptr);
  // Five steps in total are 0.625 s, past the 0.5 s clip, and the object must be gone by then.
  for (int i = 0; i < 4; ++i) eng.Step(kDt);
  EXPECT_EQ(h.Get(), nullptr);
}

// The reference signal: a sine of amplitude 0.5 that starts at phase zero.
double ToneAt(double t, double hz) { return 0.5 * std::sin(2 * std::numbers::pi * hz * t); }

TEST_F(AudioTest, MixRendersVolumePitchPausesAndAWavFile) {
  const int rate = 8000;
  auto tone = AudioClip::Tone("tone", 100, 0.5f, rate);
  steps.clip = tone;
  eng.Step(0.25f);
  steps.SetVolume(0.5f);
  steps.Play();  // 0.25 .. 0.75
  auto& other = MakeSource("Radio");
  other.clip = tone;
  other.SetPitch(2);
  eng.Step(0.25f);  // t = 0.5
  other.Play();     // 0.5 .. 0.75 at double pitch
  steps.Pause();    // paused 0.5 .. 0.625
  eng.Step(0.125f);
  steps.UnPause();  // then its last 0.25 s: 0.625 .. 0.875

  // The engine has reached 0.625 s here, yet the mix runs to 1 s: sounds still playing are
  // rendered on to their natural end.
  const auto mix = eng.audio().Mix(0, 1, rate);
  ASSERT_EQ(mix.size(), 8000u);
  auto at = [&](double t) { return mix[static_cast<std::size_t>(std::lround(t * rate))]; };
  // Adds up the expected voices. The paused source has two spans, and the second continues 0.25 s
  // into the tone rather than starting over. The radio plays at full volume and 200 Hz.
  auto expect = [&](double t) {
    double v = 0;
    if (t >= 0.25 && t < 0.5) v += 0.5 * ToneAt(t - 0.25, 100);
    if (t >= 0.625 && t < 0.875) v += 0.5 * ToneAt(t - 0.625 + 0.25, 100);
    if (t >= 0.5 && t < 0.75) v += ToneAt(t - 0.5, 200);
    return v;
  };
  for (double t : {0.1, 0.2626, 0.3, 0.4901, 0.51, 0.6, 0.7001, 0.76, 0.8, 0.9, 0.95}) {
    // The picked time is moved onto the sample grid before comparing: 0.2626 s becomes sample
    // 2101, which lies at 0.262625 s.
    const double sampleTime = std::lround(t * rate) / static_cast<double>(rate);
    EXPECT_NEAR(at(t), expect(sampleTime), 0.01) << "t=" << t;
  }

  const std::string path = ferrox::test::ScratchPath("ferrox_mix", ".wav").string();
  std::string error;
  ASSERT_TRUE(eng.audio().RenderWav(path, 0, 1, rate, error)) << error;
  std::ifstream f(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(f)), {});
  ASSERT_EQ(bytes.size(), 44u + 2 * 8000);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
  // Joins two bytes, low one first. The casts to unsigned char keep a byte of 0x80 or more from
  // being sign-extended into the upper half.
  auto i16 = [&](std::size_t off) {
    return static_cast<std::int16_t>(static_cast<unsigned char>(bytes[off]) |
                                     (static_cast<unsigned char>(bytes[off + 1]) << 8));
  };
  EXPECT_EQ(i16(22), 1);  // mono
  const std::size_t n = std::lround(0.3 * rate);
  EXPECT_NEAR(i16(44 + 2 * n) / 32767.0, mix[n], 1e-4);
  std::remove(path.c_str());
  EXPECT_FALSE(eng.audio().RenderWav("/nonexistent-dir/x.wav", 0, 1, rate, error));
  EXPECT_THAT(error, ::testing::HasSubstr("cannot write"));
}

TEST(AudioDataTest, SourcesAndClipsFromSceneData) {
  data::ComponentRegistry registry;
  data::RegisterAudioComponents(registry);
  Engine eng{testing::TempSettings()};
  auto build = [&](const char* text) {
    auto scope = eng.scene().DeferLifecycle();
    return data::BuildScene(eng.scene(), nlohmann::json::parse(text), "t", registry);
  };
  // Ambience declares wind in full and Feet names it, so the two must share one clip.
  auto r = build(R"({"objects": [
    {"name": "Ambience", "components": [{"type": "AudioSource", "fields": {
       "clip": {"name": "wind", "length": 4, "tone": 220}, "loop": true, "volume": 0.3, "pitch": 1.5}}]},
    {"name": "Feet", "components": [{"type": "AudioSource", "fields": {"clip": "wind", "playOnAwake": false}}]}]})");
  ASSERT_TRUE(r.ok()) << r.errors.front();
  auto* amb = eng.scene().Find("Ambience")->GetComponent<AudioSource>();
  auto* feet = eng.scene().Find("Feet")->GetComponent<AudioSource>();
  EXPECT_TRUE(amb->isPlaying());  // played when enabled
  EXPECT_FALSE(feet->isPlaying());
  EXPECT_EQ(amb->clip, feet->clip);
  EXPECT_TRUE(amb->clip->hasSamples());
  EXPECT_FLOAT_EQ(amb->volume(), 0.3f);
  EXPECT_FLOAT_EQ(amb->pitch(), 1.5f);
  EXPECT_FALSE(
      build(R"({"objects": [{"name": "X", "components": [{"type": "AudioSource", "fields": {"volume": "loud"}}]}]})")
          .ok());
  // A clip declared as an object needs more than a name.
  EXPECT_FALSE(
      build(
          R"({"objects": [{"name": "Y", "components": [{"type": "AudioSource", "fields": {"clip": {"name": "n"}}}]}]})")
          .ok());
  // Tone samples are made in memory: an hour of them is refused, not allocated.
  auto huge = build(
      R"({"objects": [{"name": "Z", "components": [{"type": "AudioSource", "fields": {"clip": {"name": "hum", "length": 3600, "tone": 50}}}]}]})");
  ASSERT_FALSE(huge.ok());
  EXPECT_THAT(huge.errors.front(), ::testing::HasSubstr("at most 60 seconds"));
}

}  // namespace
}  // namespace engine
