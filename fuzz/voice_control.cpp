// Fuzz target: the voice control message parser. A message that parses must
// encode back to the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "roomnet/voice/voice_control.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  voice::VoiceControl m;
  std::string error;
  if (!voice::DecodeVoiceControl(data, size, m, error)) return 0;
  std::vector<std::uint8_t> again;
  if (!voice::EncodeVoiceControl(m, again) || again.size() != size || !std::equal(again.begin(), again.end(), data))
    std::abort();
  return 0;
}
