// Fuzz target: the voice frame parser. A frame that parses must encode back
// to the same bytes.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "roomnet/voice/voice_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  voice::VoiceFrame f;
  std::string error;
  if (!voice::DecodeVoiceFrame(data, size, f, error)) return 0;
  std::vector<std::uint8_t> again;
  if (!voice::EncodeVoiceFrame(f, again) || again.size() != size || !std::equal(again.begin(), again.end(), data))
    std::abort();
  return 0;
}
