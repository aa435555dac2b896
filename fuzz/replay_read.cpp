// Fuzz target: the replay reader. Whatever it reads, the bytes up to where it
// stopped read again the same, with nothing left over.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "client/replay/replay_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const ferrox::replay::Replay r = ferrox::replay::ReadReplay(bytes);
  if (r.bytesRead > size || (r.stopped.empty() && r.bytesRead != size)) std::abort();
  if (r.bytesRead >= 8) {
    const ferrox::replay::Replay again = ferrox::replay::ReadReplay(bytes.substr(0, r.bytesRead));
    if (!again.stopped.empty() || again.records != r.records || again.frames.size() != r.frames.size()) std::abort();
  }
  (void)r.Duration();
  return 0;
}
