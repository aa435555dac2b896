// Fuzz target for the word service's HTTP request parser: whatever the
// bytes, fed whole or split where the input says, the parser ends in the
// same state with the same request, never past its limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "services/words/http_request.h"

namespace {

using ferrox::words::HttpRequestParser;

// Feeds a whole request stream; returns the parser after the first request.
HttpRequestParser Run(std::string_view bytes, size_t piece, size_t& used) {
  ferrox::words::HttpLimits limits;
  limits.maxHeadBytes = 2048;
  limits.maxBodyBytes = 1024;
  HttpRequestParser p(limits);
  used = 0;
  while (used < bytes.size() && !p.Done() && !p.Failed()) {
    const size_t n = std::min(piece, bytes.size() - used);
    const size_t took = p.Feed(bytes.substr(used, n));
    if (took > n) std::abort();
    used += took;
    p.TakeHeadDone();
    if (p.request().body.size() > limits.maxBodyBytes) std::abort();
  }
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t piece = data[0] % 16 + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t usedWhole = 0, usedSplit = 0;
  const HttpRequestParser whole = Run(bytes, bytes.size() + 1, usedWhole);
  const HttpRequestParser split = Run(bytes, piece, usedSplit);
  if (whole.state() != split.state() || whole.errorStatus() != split.errorStatus()) std::abort();
  if (whole.Done() &&
      (usedWhole != usedSplit || whole.request().body != split.request().body ||
       whole.request().path != split.request().path || whole.request().headers != split.request().headers))
    std::abort();
  return 0;
}
