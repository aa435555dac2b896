/*
 * Turns scene JSON into audio clips and tells the component registry which fields audio components
 * load and save. ReadAudioClip is the one way in for clips, also for component fields through the
 * JSON serializer: an object builds a clip and declares it by name, and a string looks up a name,
 * so a declaration has to be read before its references.
 */
#include "engine/audio/audio_data.h"

#include "engine/audio/audio_listener.h"
#include "engine/audio/audio_source.h"
#include "engine/data/component_registry.h"
#include "engine/data/named_assets.h"

namespace engine::data {

namespace {

// Together these cap a tone at 48000 * 60 = 2,880,000 samples, about 11.5 MB of floats.
constexpr int kMaxSampleRate = 48000;
constexpr int kMaxToneSeconds = 60;

NamedAssets<AudioClip>& Clips() {
  // Equality of two clips; channels can be left out because both builders used here give one
  // channel.
  static NamedAssets<AudioClip> clips("audio clip", [](const AudioClip& a, const AudioClip& b) {
    return a.length == b.length && a.frequency == b.frequency && a.samples == b.samples;
  });
  return clips;
}

}  // namespace

AudioClipPtr ReadAudioClip(const nlohmann::json& j) {
  if (j.is_null()) return nullptr;
  if (j.is_string()) return Clips().Lookup(j);
  if (!j.is_object() || !j.contains("name") || !j.contains("length"))
    ThrowFieldError(j, "an audio clip needs \"name\" and \"length\", got " + j.dump());
  const std::string name = j["name"].get<std::string>();
  const float length = j["length"].get<float>();
  // Written as a negation so that NaN is refused too.
  if (!(length >= 0)) ThrowFieldError(j, "an audio clip's length must be >= 0");
  AudioClipPtr clip;
  if (j.contains("tone")) {
    const int rate = j.value("frequency", 22050);
    if (rate <= 0 || rate > kMaxSampleRate)
      ThrowFieldError(j, "an audio clip's frequency must be 1 to " + std::to_string(kMaxSampleRate));
    // The samples are made in memory: keep a typo from asking for gigabytes.
    if (length > kMaxToneSeconds)
      ThrowFieldError(j, "a tone clip lasts at most " + std::to_string(kMaxToneSeconds) + " seconds");
    clip = AudioClip::Tone(name, j["tone"].get<float>(), length, rate);
  } else {
    // No length limit here, since a clip without samples costs no memory for its duration.
    clip = AudioClip::Make(name, length);
  }
  return Clips().Declare(name, std::move(clip));
}

void RegisterAudioComponents(ComponentRegistry& r) {
  // Volume and pitch go through their setters, as the fields are private and SetVolume clamps: a
  // volume of 1.5 in the data is saved back as 1.
  r.Register<AudioSource>("AudioSource")
      .Field("clip", &AudioSource::clip)
      .Field("loop", &AudioSource::loop)
      .Field("playOnAwake", &AudioSource::playOnAwake)
      .Field("spatialBlend", &AudioSource::spatialBlend)
      .Field("minDistance", &AudioSource::minDistance)
      .Field("maxDistance", &AudioSource::maxDistance)
      .Custom(
          "volume", [](AudioSource& s, const nlohmann::json& j, LoadContext&) { s.SetVolume(j.get<float>()); },
          [](const AudioSource& s) { return nlohmann::json(s.volume()); })
      .Custom(
          "pitch", [](AudioSource& s, const nlohmann::json& j, LoadContext&) { s.SetPitch(j.get<float>()); },
          [](const AudioSource& s) { return nlohmann::json(s.pitch()); });
  r.Register<AudioListener>("AudioListener");
}

}  // namespace engine::data

namespace nlohmann {
void adl_serializer<engine::AudioClipPtr>::to_json(json& j, const engine::AudioClipPtr& c) {
  j = c ? json{{"name", c->name}, {"length", c->length}} : json(nullptr);
}
}  // namespace nlohmann
