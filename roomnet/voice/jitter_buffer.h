#pragma once
// JitterBuffer: one talker's frames keyed on their sequence number, handed
// out one per 20 ms playout tick. Playout starts once `delayFrames` frames are
// buffered (or the first has waited that many ticks), so frames arriving up
// to that much late or out of order still play in order. A frame older than
// the one due is late and dropped. A missing frame is reported as lost, with
// the frame after it when buffered (its in-band FEC recovers the lost one);
// after `maxConcealFrames` lost ticks in a row with nothing buffered the talk
// spurt has ended and the buffer waits for the next one.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace voice {

struct JitterBufferSettings {
  int delayFrames = 3;       // 60 ms of reordering tolerance
  int maxConcealFrames = 5;  // 100 ms of concealment before a spurt ends
  int capacity = 50;         // frames held at most (1 s)
};

class JitterBuffer {
 public:
  enum class Insert { Accepted, Late, Duplicate, Resync };
  struct Slot {
    enum class Kind { Empty, Frame, Lost };
    Kind kind = Kind::Empty;
    std::vector<std::uint8_t> payload;  // Frame: the frame; Lost: the next frame if buffered
  };
  struct Stats {
    std::uint64_t accepted = 0, late = 0, duplicates = 0, resyncs = 0, played = 0, lost = 0;
  };

  explicit JitterBuffer(JitterBufferSettings s = {}) : s_(s) {}

  /// Resync: the sequence jumped further than the buffer spans (a talker that
  /// restarted); what was buffered is dropped and playout starts over.
  Insert Add(std::uint16_t sequence, std::vector<std::uint8_t> payload);
  /// The frame of the next playout tick.
  Slot Pop();

  bool playing() const { return playing_; }
  std::size_t buffered() const { return frames_.size(); }
  const Stats& stats() const { return stats_; }

 private:
  std::int64_t Extend(std::uint16_t sequence) const;

  JitterBufferSettings s_;
  std::map<std::int64_t, std::vector<std::uint8_t>> frames_;  // by extended sequence
  bool anchored_ = false;                                     // next_ means something
  bool playing_ = false;
  std::int64_t next_ = 0;  // the sequence due next
  int waited_ = 0;         // ticks the first frame of a spurt has waited
  int lostRun_ = 0;
  Stats stats_;
};

}  // namespace voice
