/*
 * Works out what is sounding from the game clock when asked, with no per-frame update. The main
 * clip's position is a stored offset plus the time since the last start, resume or pitch change,
 * scaled by the pitch; one-shots keep just a voice id and an end time. Play, Pause and the other
 * controls update this state and pass the change to the engine's mixer, which holds the actual
 * voices.
 */
#include "engine/audio/audio_source.h"

#include <algorithm>

#include <glm/geometric.hpp>

#include "engine/audio/audio_listener.h"
#include "engine/audio/audio_mixer.h"
#include "engine/runtime/engine.h"

namespace engine {

// Voice ids, one-shots and play state are left at their defaults; with shared ids, stopping the
// copy would silence the original. A new setting has to be added to this list by hand.
AudioSource::AudioSource(const AudioSource& o)
    : Cloneable(o),
      clip(o.clip),
      loop(o.loop),
      playOnAwake(o.playOnAwake),
      spatialBlend(o.spatialBlend),
      minDistance(o.minDistance),
      maxDistance(o.maxDistance),
      volume_(o.volume_),
      pitch_(o.pitch_) {}

double AudioSource::Now() const { return attached() ? engine().time().time : 0; }

const std::string& AudioSource::tag() const {
  // Static, so the returned reference outlives the call.
  static const std::string none;
  return attached() ? gameObject().tag() : none;
}

double AudioSource::Position() const {
  if (!active_) return 0;
  // With pos_ 1, since_ 10 and pitch 2, the position at time 10.5 is 2.
  return paused_ ? pos_ : pos_ + (Now() - since_) * pitch_;
}

// active_ stays true when a clip runs out, so the end is judged by position, against the clip
// captured by Play rather than the clip field.
bool AudioSource::MainSounding() const {
  if (!active_ || paused_ || !playing_clip_) return false;
  return looping_ || Position() < playing_clip_->length;
}

bool AudioSource::isPlaying() const {
  if (MainSounding()) return true;
  const double now = Now();
  return std::any_of(one_shots_.begin(), one_shots_.end(), [now](const OneShot& s) { return now < s.end; });
}

float AudioSource::time() const {
  if (!MainSounding()) return 0;
  const double p = Position();
  // A loop's position keeps growing: 2.5 s into a 1 s loop reads 0.5. The length test avoids fmod
  // by zero, which gives NaN.
  return static_cast<float>(looping_ && playing_clip_->length > 0 ? std::fmod(p, playing_clip_->length) : p);
}

float AudioSource::Attenuation() const {
  if (spatialBlend <= 0 || !attached()) return 1;
  auto* listener = scene().FindObjectOfType<AudioListener>();
  if (!listener) return 1;
  const float d = glm::distance(transform().position(), listener->transform().position());
  float att = 1;
  if (d >= maxDistance)
    att = 0;
  else if (d > minDistance && maxDistance > minDistance)
    att = (maxDistance - d) / (maxDistance - minDistance);
  const float blend = std::min(spatialBlend, 1.0f);
  return 1 - blend + blend * att;
}

std::uint32_t AudioSource::StartVoice(const AudioClipPtr& c, bool oneShot, float volumeScale) {
  AudioEvent e;
  e.time = Now();
  e.kind = oneShot ? AudioEvent::Kind::OneShot : AudioEvent::Kind::Play;
  e.clip = c->name;
  e.source = gameObject().Path();
  e.tag = gameObject().tag();
  // The source's own volume; the mixer applies volumeScale itself.
  e.volume = volume_;
  e.pitch = pitch_;
  e.loop = !oneShot && loop;
  e.position = transform().position();
  e.attenuation = Attenuation();
  return engine().audio().Start(std::move(e), c, volumeScale);
}

void AudioSource::Play() {
  if (!attached()) return;
  if (!isActiveAndEnabled()) {
    LogWarning("AudioSource on \"" + gameObject().name() + "\": cannot play while disabled or inactive");
    return;
  }
  if (!clip) {
    LogWarning("AudioSource on \"" + gameObject().name() + "\": no clip to play; set clip first");
    return;
  }
  // Stop the old voice before voice_ is overwritten, or a looping one would sound on with nothing
  // left to stop it.
  if (voice_ && MainSounding()) engine().audio().Stop(voice_, Now());
  // Captured, so assigning clip or loop later does not affect the sound in progress.
  playing_clip_ = clip;
  looping_ = loop;
  active_ = true;
  paused_ = false;
  pos_ = 0;
  since_ = Now();
  voice_ = StartVoice(clip, false, 1);
}

void AudioSource::Pause() {
  if (!MainSounding()) return;
  // Read before paused_ is set, because Position returns the stored pos_ from then on.
  pos_ = Position();
  paused_ = true;
  engine().audio().Pause(voice_, Now());
}

void AudioSource::UnPause() {
  if (!active_ || !paused_) return;
  paused_ = false;
  // Restarting the clock here leaves the pause out: held at 2 s from time 5 to 8, the clip is at 3
  // s at time 9 with pitch 1.
  since_ = Now();
  engine().audio().Resume(voice_, Now());
}

void AudioSource::Stop() {
  if (!attached()) return;
  const double now = Now();
  if (active_) {
    // Paused is tested separately since MainSounding is false then; a clip that already ran out
    // logs no stop.
    if (MainSounding() || paused_) engine().audio().Stop(voice_, now);
    active_ = paused_ = false;
    pos_ = 0;
  }
  for (const OneShot& s : one_shots_)
    if (now < s.end) engine().audio().Stop(s.voice, now);
  one_shots_.clear();
}

void AudioSource::PlayOneShot(const AudioClipPtr& c, float volumeScale) {
  if (!c || !attached() || !isActiveAndEnabled()) return;
  const double now = Now();
  // Drop finished one-shots here, so the list does not grow with every sound played.
  std::erase_if(one_shots_, [now](const OneShot& s) { return now >= s.end; });
  // The end is fixed at the starting pitch: a 3 s clip at 1.5 ends after 2 s. SetPitch does not
  // touch one-shots.
  const double len = pitch_ > 0 ? c->length / pitch_ : 0;
  one_shots_.push_back({StartVoice(c, true, volumeScale), now + len});
}

void AudioSource::SetVolume(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  if (v == volume_) return;
  volume_ = v;
  if (!attached()) return;
  const double now = Now();
  // A paused voice is told too, so that it resumes at the new volume.
  if (MainSounding() || (active_ && paused_)) engine().audio().SetVolume(voice_, now, v);
  for (const OneShot& s : one_shots_)
    if (now < s.end) engine().audio().SetVolume(s.voice, now, v);
}

void AudioSource::SetPitch(float p) {
  if (p == pitch_) return;
  if (attached() && MainSounding()) {
    // Bank the progress made at the old pitch first. Otherwise, after 2 s at pitch 1, switching to
    // 2 would jump the position to 4.
    pos_ = Position();
    since_ = Now();
    pitch_ = p;
    engine().audio().SetPitch(voice_, since_, p);
    return;
  }
  pitch_ = p;
}

void AudioSource::OnEnable() {
  // Testing clip here avoids the warning Play logs without one.
  if (playOnAwake && clip) Play();
}

void AudioSource::OnDisable() { Stop(); }

GameObject* AudioSource::PlayClipAtPoint(const AudioClipPtr& c, Vec3 position, float volume) {
  if (!c) return nullptr;
  Scene& scene = Engine::Current().scene();
  GameObject& o = scene.CreateObject("One shot audio");
  o.transform().SetPosition(position);
  auto& s = o.AddComponent<AudioSource>();
  // Settings come before Play, because position, volume and attenuation are taken when the voice
  // starts.
  s.clip = c;
  s.spatialBlend = 1;
  s.SetVolume(volume);
  s.Play();
  // The new source has pitch 1, so the clip's length is also its playing time. The scene owns the
  // object, and the returned pointer is good only until then.
  scene.Destroy(o, c->length);
  return &o;
}

}  // namespace engine
