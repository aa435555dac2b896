#include "roomnet/voice/jitter_buffer.h"

namespace voice {

std::int64_t JitterBuffer::Extend(std::uint16_t sequence) const {
  // The 16-bit sequence wraps: take the value nearest the one due (or the
  // newest buffered before playout has a position).
  const std::int64_t ref = anchored_ ? next_ : (frames_.empty() ? sequence : frames_.rbegin()->first);
  const auto delta = static_cast<std::int16_t>(static_cast<std::uint16_t>(sequence - static_cast<std::uint16_t>(ref)));
  return ref + delta;
}

JitterBuffer::Insert JitterBuffer::Add(std::uint16_t sequence, std::vector<std::uint8_t> payload) {
  std::int64_t ext = Extend(sequence);
  if (anchored_ && ext < next_) {
    // Within the span behind us it is a straggler; further back the talker restarted.
    if (next_ - ext <= s_.capacity) {
      ++stats_.late;
      return Insert::Late;
    }
  }
  const std::int64_t base = anchored_ ? next_ : (frames_.empty() ? ext : frames_.begin()->first);
  Insert result = Insert::Accepted;
  if (ext < base - s_.capacity || ext >= base + s_.capacity) {
    frames_.clear();
    anchored_ = playing_ = false;
    waited_ = lostRun_ = 0;
    ext = sequence;
    ++stats_.resyncs;
    result = Insert::Resync;
  }
  if (!frames_.emplace(ext, std::move(payload)).second) {
    ++stats_.duplicates;
    return Insert::Duplicate;
  }
  ++stats_.accepted;
  return result;
}

JitterBuffer::Slot JitterBuffer::Pop() {
  Slot slot;
  if (!playing_) {
    if (frames_.empty()) return slot;
    ++waited_;
    if (static_cast<int>(frames_.size()) < s_.delayFrames && waited_ < s_.delayFrames) return slot;
    playing_ = anchored_ = true;
    next_ = frames_.begin()->first;
    waited_ = lostRun_ = 0;
  }
  if (auto it = frames_.find(next_); it != frames_.end()) {
    slot.kind = Slot::Kind::Frame;
    slot.payload = std::move(it->second);
    frames_.erase(it);
    ++next_;
    lostRun_ = 0;
    ++stats_.played;
    return slot;
  }
  if (frames_.empty() && ++lostRun_ > s_.maxConcealFrames) {
    // The spurt is over. The concealed ticks were frames the talker never
    // sent (a released talk button), so the next spurt starts where the last
    // frame ended: its stragglers read as late, the next spurt's first frames not.
    playing_ = false;
    next_ -= lostRun_ - 1;
    return slot;
  }
  if (auto it = frames_.find(next_ + 1); it != frames_.end()) slot.payload = it->second;
  slot.kind = Slot::Kind::Lost;
  ++next_;
  ++stats_.lost;
  return slot;
}

}  // namespace voice
