/*
 * Compiles a PCRE2 pattern once in the constructor and runs it against subjects on demand, keeping
 * the PCRE2 types inside Code so that the header does not need pcre2.h.
 */
#include "client/account/pcre2_pattern.h"

// Must precede the include: pcre2.h uses it to map the unsuffixed names to the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>

namespace ferrox::account {

// Owns the compiled pattern. pcre2_code_free accepts null, so destroying m_code is also fine when
// the compile fails and the constructor throws.
struct Pcre2Pattern::Code {
  pcre2_code* code = nullptr;
  ~Code() { pcre2_code_free(code); }
};

Pcre2Pattern::Pcre2Pattern(std::string_view pattern, Mode mode) : m_source(pattern), m_code(std::make_unique<Code>()) {
  std::uint32_t options = 0;
  if (mode == Mode::Unicode) options |= PCRE2_UTF | PCRE2_UCP;
  int error = 0;
  PCRE2_SIZE offset = 0;
  m_code->code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error, &offset, nullptr);
  if (!m_code->code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    throw std::invalid_argument("pattern \"" + m_source + "\" at " + std::to_string(offset) + ": " +
                                reinterpret_cast<const char*>(message));
  }
}

// Defined here because unique_ptr needs the complete Code type to delete it.
Pcre2Pattern::~Pcre2Pattern() = default;

bool Pcre2Pattern::Search(std::string_view subject) const {
  // Match data per call keeps Search free of shared mutable state.
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(m_code->code, nullptr);
  if (!data) return false;
  const int rc =
      pcre2_match(m_code->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, data, nullptr);
  pcre2_match_data_free(data);
  // Negative codes are "no match" and, in Unicode mode, malformed UTF-8.
  return rc >= 0;
}

}  // namespace ferrox::account
