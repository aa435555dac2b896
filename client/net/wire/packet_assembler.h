#pragma once
// The receive side of the framing: a fixed buffer of SIZEOF_MAX_PACKAGE
// bytes that a reader fills, split into whole packets after every read,
// with the unconsumed tail moved to the front. Not thread-safe: one per
// connection. Pure (no I/O).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "client/net/wire/pak_head.h"

namespace ferrox {

class PacketAssembler {
 public:
  enum class Status {
    Ok,         ///< keep reading
    Malformed,  ///< a header with len < 4: the stream cannot be resynchronised
  };

  /// Where the next read goes; empty when the buffer is full without a whole packet.
  std::uint8_t* FreeBegin() { return m_Buffer.data() + m_offset; }
  std::size_t FreeSize() const { return m_Buffer.size() - m_offset; }

  /// Accounts for `n` bytes just read into FreeBegin(), then hands every whole
  /// packet to `onPacket(const uint8_t* buffer, size_t offset)` in order.
  template <class F>
  Status Commit(std::size_t n, F&& onPacket) {
    m_offset += n;
    const std::uint8_t* base = m_Buffer.data();
    SplitResult split = SplitPackets(base, m_offset, [&](const std::uint8_t* packet, std::uint16_t) {
      onPacket(base, static_cast<std::size_t>(packet - base));
    });
    if (split.malformed) {
      m_badLen = ReadU16Le(base + split.consumed);
      return Status::Malformed;
    }
    std::size_t rest = m_offset - split.consumed;
    if (rest > 0 && split.consumed > 0) std::memmove(m_Buffer.data(), m_Buffer.data() + split.consumed, rest);
    m_offset = rest;
    return Status::Ok;
  }

  /// Bytes held that do not yet form a whole packet.
  std::size_t Buffered() const { return m_offset; }
  /// The offending len after Commit returned Malformed.
  std::uint16_t MalformedLen() const { return m_badLen; }

 private:
  std::array<std::uint8_t, SIZEOF_MAX_PACKAGE> m_Buffer;
  std::size_t m_offset = 0;
  std::uint16_t m_badLen = 0;
};

}  // namespace ferrox
