#pragma once
// One compiled PCRE2 pattern, matched with search semantics (a match anywhere
// in the subject is enough). Compiled once; Search is safe from any thread.

#include <memory>
#include <string>
#include <string_view>

namespace ferrox::account {

class Pcre2Pattern {
 public:
  enum class Mode {
    Bytes,    ///< the subject is matched byte by byte
    Unicode,  ///< UTF-8 subject, Unicode character properties (UTF + UCP)
  };

  /// Throws std::invalid_argument with PCRE2's message when `pattern` does not compile.
  Pcre2Pattern(std::string_view pattern, Mode mode);
  ~Pcre2Pattern();
  Pcre2Pattern(const Pcre2Pattern&) = delete;
  Pcre2Pattern& operator=(const Pcre2Pattern&) = delete;

  /// True when the pattern matches somewhere in `subject`. In Unicode mode a
  /// subject that is not valid UTF-8 never matches.
  bool Search(std::string_view subject) const;

  const std::string& Source() const { return m_source; }

 private:
  struct Code;
  std::string m_source;
  std::unique_ptr<Code> m_code;
};

}  // namespace ferrox::account
