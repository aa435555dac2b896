/*
 * Keeps two records of what is played: a voice with a timeline of segments, and a flat log of
 * events. Start and Change write to both; Played reads the log, while Mix rebuilds the sound from
 * the timelines alone and RenderWav encodes its result. Changes are appended without sorting, so
 * the times passed for a voice must not go backwards.
 */
#include "engine/audio/audio_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace engine {

const char* AudioEventKindName(AudioEvent::Kind k) {
  switch (k) {
    case AudioEvent::Kind::Play:
      return "play";
    case AudioEvent::Kind::OneShot:
      return "one-shot";
    case AudioEvent::Kind::Pause:
      return "pause";
    case AudioEvent::Kind::Resume:
      return "resume";
    case AudioEvent::Kind::Stop:
      return "stop";
    case AudioEvent::Kind::Volume:
      return "volume";
    case AudioEvent::Kind::Pitch:
      return "pitch";
  }
  return "?";
}

AudioMixer::VoiceId AudioMixer::Start(AudioEvent e, AudioClipPtr clip, float volumeScale) {
  Voice v;
  v.clip = std::move(clip);
  v.loop = e.loop;
  v.volume = e.volume;
  v.volumeScale = volumeScale;
  v.attenuation = e.attenuation;
  // The first segment opens the timeline, so Change can rely on back() existing.
  v.timeline.push_back({e.time, v.Gain(), e.pitch, true});
  // Scaled only after the voice took the source's own volume. With volume 0.5 and scale 0.5 the
  // event says 0.25, and a later SetVolume to 1 gives 0.5.
  e.volume *= volumeScale;
  voices_.push_back(std::move(v));
  // Ids are the index plus one, which leaves 0 free to mean no voice.
  e.voice = static_cast<VoiceId>(voices_.size());
  events_.push_back(std::move(e));
  return static_cast<VoiceId>(voices_.size());
}

AudioMixer::Voice* AudioMixer::Find(VoiceId v) { return v >= 1 && v <= voices_.size() ? &voices_[v - 1] : nullptr; }

void AudioMixer::Change(VoiceId id, double now, AudioEvent::Kind kind, float volume, float pitch) {
  Voice* v = Find(id);
  // An unknown id or a voice already stopped by then is ignored, and nothing is logged.
  if (!v || now >= v->stop) return;
  // Start from the current state, so each change alters one property and keeps the others.
  Segment s = v->timeline.back();
  s.time = now;
  switch (kind) {
    case AudioEvent::Kind::Volume:
      v->volume = volume;
      s.gain = v->Gain();
      break;
    case AudioEvent::Kind::Pitch:
      s.pitch = pitch;
      break;
    case AudioEvent::Kind::Pause:
      s.playing = false;
      break;
    case AudioEvent::Kind::Resume:
      s.playing = true;
      break;
    case AudioEvent::Kind::Stop:
      v->stop = now;
      break;
    default:
      break;
  }
  // A stop needs no segment: v->stop cuts the timeline off in Mix.
  if (kind != AudioEvent::Kind::Stop) {
    // Changes at the same moment share one segment, so a pause and a pitch change at 2 s leave one
    // entry with both.
    if (v->timeline.back().time == now)
      v->timeline.back() = s;
    else
      v->timeline.push_back(s);
  }
  // The event repeats what the voice was started with, so each reads alone.
  AudioEvent e;
  // Newest first, to pick up the voice's latest event.
  for (auto it = events_.rbegin(); it != events_.rend(); ++it)
    if (it->voice == id) {
      e = *it;
      break;
    }
  e.time = now;
  e.kind = kind;
  // Attenuation is left out here and stays in its own field; the segment's gain includes it.
  e.volume = v->volume * v->volumeScale;
  e.pitch = s.pitch;
  events_.push_back(std::move(e));
}

void AudioMixer::SetVolume(VoiceId v, double now, float volume) { Change(v, now, AudioEvent::Kind::Volume, volume, 0); }
void AudioMixer::SetPitch(VoiceId v, double now, float pitch) { Change(v, now, AudioEvent::Kind::Pitch, 0, pitch); }
void AudioMixer::Pause(VoiceId v, double now) { Change(v, now, AudioEvent::Kind::Pause, 0, 0); }
void AudioMixer::Resume(VoiceId v, double now) { Change(v, now, AudioEvent::Kind::Resume, 0, 0); }
void AudioMixer::Stop(VoiceId v, double now) { Change(v, now, AudioEvent::Kind::Stop, 0, 0); }

std::vector<AudioEvent> AudioMixer::Played(std::string_view clip) const {
  std::vector<AudioEvent> out;
  for (const AudioEvent& e : events_)
    if ((e.kind == AudioEvent::Kind::Play || e.kind == AudioEvent::Kind::OneShot) && (clip.empty() || e.clip == clip))
      out.push_back(e);
  return out;
}

void AudioMixer::Clear() {
  events_.clear();
  voices_.clear();
}

std::vector<float> AudioMixer::Mix(double from, double to, int rate) const {
  if (rate <= 0 || !(to > from)) return {};
  // Rounded up to cover a partial last step: 1.5 s at rate 1 gives 2 samples, at 0 s and 1 s.
  const auto count = static_cast<std::size_t>(std::ceil((to - from) * rate));
  std::vector<float> out(count, 0.0f);
  for (const Voice& v : voices_) {
    if (!v.clip || !v.clip->hasSamples() || v.clip->length <= 0) continue;
    const double len = v.clip->length;
    double pos = 0;  // clip seconds at the start of the segment
    for (std::size_t k = 0; k < v.timeline.size(); ++k) {
      const Segment& s = v.timeline[k];
      // A segment lasts until the next one or the stop, whichever is earlier; the last one of an
      // unstopped voice has no end.
      const double end = std::min(k + 1 < v.timeline.size() ? v.timeline[k + 1].time : v.stop, v.stop);
      // Skipping a paused stretch leaves pos as it was, so the clip resumes where it was held.
      if (!s.playing || end <= s.time) continue;
      const double a = std::max(s.time, from), b = std::min(end, to);
      bool done = false;
      if (b > a) {
        // First output sample inside the segment. The small slack keeps a rounding error, such as
        // 441.0000000001, from skipping sample 441.
        auto n = static_cast<std::size_t>(std::ceil((a - from) * rate - 1e-9));
        for (; n < count; ++n) {
          const double t = from + static_cast<double>(n) / rate;
          if (t >= b) break;
          // With pos 1, pitch 2 and a segment starting at 3 s, time 3.25 s reads the clip at 1.5
          // s.
          double q = pos + (t - s.time) * s.pitch;
          if (q >= len) {
            if (!v.loop) {
              // Ends the whole voice, not just this segment: later segments cannot revive a clip
              // that ran out.
              done = true;
              break;
            }
            q = std::fmod(q, len);
          }
          out[n] += s.gain * v.clip->SampleAt(q);
        }
      }
      if (done) break;
      const double segEnd = std::isfinite(end) ? end : to;
      // Also counted for segments before the window, so a mix starting late finds the right place:
      // 1.5 s at pitch 2 moves on 3 clip seconds.
      pos += (segEnd - s.time) * s.pitch;
      if (!v.loop && pos >= len) break;
    }
  }
  return out;
}

namespace {

// Lowest byte first, as WAV requires: 0x1234 in 2 bytes is written 0x34, 0x12.
void Put(std::string& b, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

}  // namespace

bool AudioMixer::RenderWav(const std::string& path, double from, double to, int rate, std::string& error) const {
  if (rate <= 0) {
    error = "the sample rate must be positive";
    return false;
  }
  const std::vector<float> mix = Mix(from, to, rate);
  std::string b;
  const auto dataBytes = static_cast<std::uint32_t>(mix.size() * 2);
  b.append("RIFF");
  // The size of all that follows this field: 4 for "WAVE", 24 for the format chunk and 8 for the
  // data chunk's header make 36, plus the samples.
  Put(b, 36 + dataBytes, 4);
  b.append("WAVEfmt ");
  Put(b, 16, 4);
  Put(b, 1, 2);  // PCM
  Put(b, 1, 2);  // mono
  Put(b, static_cast<std::uint32_t>(rate), 4);
  // Bytes per second, then bytes per frame and bits per sample: one channel of 2 bytes.
  Put(b, static_cast<std::uint32_t>(rate) * 2, 4);
  Put(b, 2, 2);
  Put(b, 16, 2);
  b.append("data");
  Put(b, dataBytes, 4);
  for (float s : mix) {
    // Voices are summed without a limit, so the mix can pass 1; clamping keeps it from wrapping
    // around in 16 bits.
    const auto v = static_cast<std::int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767));
    Put(b, static_cast<std::uint16_t>(v), 2);
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    error = "cannot write \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  // Closed even after a failed write, and checked because buffered data may only reach the disk
  // here.
  const bool closed = std::fclose(f) == 0;
  if (!ok || !closed) {
    error = "writing \"" + path + "\" failed";
    return false;
  }
  return true;
}

}  // namespace engine
