/*
 * Turns incoming voice frames into timed runs of samples, one set of runs per talker. Receive
 * files each frame in its talker's jitter buffer, creating the talker on first contact; Advance
 * steps a 20 ms clock, and each Tick takes one slot from every buffer. The decoded audio collects
 * in output_ until TakeOutput empties it.
 */
#include "roomnet/voice/speaker.h"

#include <iterator>
#include <utility>

namespace voice {

namespace {
constexpr int kMaxCatchUpTicks = 10;  // a stalled caller skips older ticks
}  // namespace

bool Speaker::Receive(const VoiceFrame& f, double now) {
  auto it = talkers_.find(f.talker);
  if (it == talkers_.end()) {
    // The limit applies to new talkers; those already known keep being served when the map is
    // full.
    if (talkers_.size() >= s_.maxTalkers) return false;
    std::string error;
    auto dec = VoiceDecoder::Create(error);
    if (!dec) return false;
    it = talkers_.emplace(f.talker, Talker{std::move(dec), JitterBuffer(s_.jitter)}).first;
  }
  // Set before the jitter buffer judges the frame, so even a late or duplicate one keeps its
  // talker from being forgotten.
  it->second.lastFrame = now;
  const auto r = it->second.jitter.Add(f.sequence, f.payload);
  return r == JitterBuffer::Insert::Accepted || r == JitterBuffer::Insert::Resync;
}

void Speaker::Advance(double now) {
  if (!started_) {
    started_ = true;
    next_ = now;
  }
  int ticks = 0;
  while (now + 1e-9 >= next_ && ticks < kMaxCatchUpTicks) {
    Tick(next_);
    next_ += kVoiceFrameSeconds;
    ++ticks;
  }
  while (now + 1e-9 >= next_) next_ += kVoiceFrameSeconds;
  for (auto it = talkers_.begin(); it != talkers_.end();) {
    // Both conditions matter: erasing a talker also destroys its decoder and whatever is still
    // buffered.
    const bool idle = !it->second.jitter.playing() && it->second.jitter.buffered() == 0;
    it = idle && now - it->second.lastFrame > s_.forgetTalkerAfter ? talkers_.erase(it) : std::next(it);
  }
}

void Speaker::Tick(double time) {
  for (auto& [id, t] : talkers_) {
    JitterBuffer::Slot slot = t.jitter.Pop();
    t.sounding = slot.kind != JitterBuffer::Slot::Kind::Empty;
    if (!t.sounding) continue;
    if (slot.kind == JitterBuffer::Slot::Kind::Frame)
      t.decoder->Decode(slot.payload, pcm_);
    else
      t.decoder->Conceal(slot.payload, pcm_);
    // Extend this talker's chunk when this tick follows it directly.
    VoiceChunk* chunk = nullptr;
    for (auto& c : output_) {
      // A chunk from 1.00 s with 960 samples at 48 kHz ends at 1.02 s, so the tick at 1.02 extends
      // it; after a silent tick a new chunk starts.
      const double end = c.time + static_cast<double>(c.samples.size()) / kVoiceSampleRate;
      if (c.talker == id && end > time - 1e-6 && end < time + 1e-6) chunk = &c;
    }
    if (!chunk) {
      output_.push_back(VoiceChunk{id, time, {}});
      chunk = &output_.back();
    }
    chunk->samples.insert(chunk->samples.end(), pcm_.begin(), pcm_.end());
  }
}

bool Speaker::IsPlaying() const {
  for (const auto& [id, t] : talkers_)
    if (t.sounding) return true;
  return false;
}

bool Speaker::IsPlaying(std::uint32_t talker) const {
  auto it = talkers_.find(talker);
  return it != talkers_.end() && it->second.sounding;
}

std::vector<VoiceChunk> Speaker::TakeOutput() { return std::exchange(output_, {}); }

JitterBuffer::Stats Speaker::TalkerStats(std::uint32_t talker) const {
  auto it = talkers_.find(talker);
  return it == talkers_.end() ? JitterBuffer::Stats{} : it->second.jitter.stats();
}

}  // namespace voice
