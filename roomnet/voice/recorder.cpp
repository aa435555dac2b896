/*
 * Turns elapsed time into encoded voice frames. The first Advance after enabling only sets the
 * clock and returns nothing; later calls read each elapsed frame from the source into one reused
 * buffer, encode it and number it.
 */
#include "roomnet/voice/recorder.h"

#include <cmath>

namespace voice {

namespace {
// A stalled caller gets at most this much audio at once; older frames are
// skipped rather than sent as a burst.
constexpr int kMaxCatchUpFrames = 10;
}  // namespace

std::unique_ptr<Recorder> Recorder::Create(const RecorderSettings& s, std::unique_ptr<VoiceSource> source,
                                           std::string& error) {
  auto enc = VoiceEncoder::Create(s.encoder, error);
  if (!enc) return nullptr;
  if (!source) source = VoiceSource::Silence();
  return std::unique_ptr<Recorder>(new Recorder(s, std::move(enc), std::move(source)));
}

Recorder::Recorder(const RecorderSettings& s, std::unique_ptr<VoiceEncoder> enc, std::unique_ptr<VoiceSource> src)
    : talker_(s.talker), group_(s.group), encoder_(std::move(enc)), source_(std::move(src)), pcm_(kVoiceFrameSamples) {}

void Recorder::SetEnabled(bool on) {
  if (on && !enabled_) started_ = false;
  enabled_ = on;
}

// Snaps next_ to the nearest grid point: with 20 ms frames, next_ 1.013 and due 1.000, 0.65 rounds
// to 1 and next_ becomes 1.020.
void Recorder::AlignFrames(double due) {
  if (!started_) {
    alignTo_ = due;
    return;
  }
  next_ = due + std::round((next_ - due) / kVoiceFrameSeconds) * kVoiceFrameSeconds;
}

std::vector<VoiceFrame> Recorder::Advance(double now) {
  std::vector<VoiceFrame> out;
  if (!enabled_) return out;
  if (!started_) {
    started_ = true;
    next_ = now + kVoiceFrameSeconds;
    if (alignTo_) AlignFrames(*alignTo_);
    alignTo_.reset();
    return out;
  }
  int frames = 0;
  while (now + 1e-9 >= next_) {
    next_ += kVoiceFrameSeconds;
    ++frames;
  }
  for (int i = 0; i < frames; ++i) {
    source_->Read(pcm_);
    // The source is read even for skipped frames, so it keeps pace with the clock. Of 13 elapsed
    // frames, i = 0 to 2 are skipped.
    if (!transmit_ || frames - i > kMaxCatchUpFrames) continue;
    VoiceFrame f;
    f.talker = talker_;
    f.group = group_;
    f.sequence = static_cast<std::uint16_t>(sent_);
    if (!encoder_->Encode(pcm_, f.payload)) continue;
    // Counting just encoded frames leaves no sequence gap for skipped ones.
    ++sent_;
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace voice
