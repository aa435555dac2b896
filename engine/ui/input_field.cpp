/*
 * Edits a UTF-8 string by whole code points and keeps the label and placeholder in step with it.
 * SetText, Type and Backspace all end in Apply, which stores the value, refreshes the display and
 * then notifies. Only Type filters by content type; SetText just cuts to the limit.
 */
#include "engine/ui/input_field.h"

#include <cctype>

namespace engine {

namespace {
// Splits UTF-8 into code points (as byte ranges); malformed bytes count as one each.
std::vector<std::string_view> CodePoints(std::string_view s) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the length: 0xC3 >> 5 is 6, so two bytes. A stray
    // continuation byte matches no pattern and counts as one.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // A sequence cut off by the end of the string is taken byte by byte, which keeps substr and
    // the index in range.
    if (i + n > s.size()) n = 1;
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

// Length in UTF-16 code units, the unit the character limit counts.
std::size_t Utf16Length(std::string_view cp) { return cp.size() == 4 ? 2 : 1; }

std::string Truncate(std::string_view s, int limit) {
  if (limit <= 0) return std::string(s);
  std::string out;
  std::size_t units = 0;
  for (auto cp : CodePoints(s)) {
    // Stops before a character that would not fit whole. With limit 3, "a" plus a four-byte emoji
    // uses 1 + 2 units, and a following "b" is dropped.
    if (units + Utf16Length(cp) > static_cast<std::size_t>(limit)) break;
    units += Utf16Length(cp);
    out += cp;
  }
  return out;
}
}  // namespace

void InputField::SetText(std::string value) { Apply(Truncate(value, characterLimit)); }

std::string InputField::displayText() const {
  if (contentType != ContentType::Password && contentType != ContentType::Pin) return text_;
  // Counts code points, not bytes, so a two-byte letter shows as one star.
  return std::string(CodePoints(text_).size(), '*');
}

bool InputField::Type(std::string_view utf8) {
  if (!IsInteractable()) return false;
  bool any = false;
  for (auto cp : CodePoints(utf8)) {
    // Multi-byte characters become '\0', which fails the digit and alphanumeric tests.
    const char c = cp.size() == 1 ? cp[0] : '\0';
    const bool digit = std::isdigit(static_cast<unsigned char>(c));
    bool ok = true;
    switch (contentType) {
      case ContentType::IntegerNumber:
        // A minus is accepted only as the first character: typing "-5-" leaves "-5".
        ok = digit || (c == '-' && text_.empty());
        break;
      case ContentType::DecimalNumber:
        ok = digit || (c == '-' && text_.empty()) || (c == '.' && text_.find('.') == std::string::npos);
        break;
      case ContentType::Pin:
        ok = digit;
        break;
      case ContentType::Alphanumeric:
        ok = std::isalnum(static_cast<unsigned char>(c));
        break;
      default:
        break;
    }
    if (!ok) continue;
    const std::string next = text_ + std::string(cp);
    // A rejected character is skipped, but the first one over the limit ends the typing.
    if (Truncate(next, characterLimit).size() != next.size()) break;
    Apply(next);
    any = true;
  }
  return any;
}

bool InputField::Backspace() {
  if (!IsInteractable() || text_.empty()) return false;
  auto cps = CodePoints(text_);
  Apply(text_.substr(0, text_.size() - cps.back().size()));
  return true;
}

void InputField::Apply(std::string value) {
  if (value == text_) return;
  text_ = std::move(value);
  // Runs before the event, so handlers find the label already up to date.
  Refresh();
  const std::string reported = text_;  // handlers may change the text again
  onValueChanged.Invoke(reported);
}

void InputField::Refresh() {
  if (Text* t = textComponent.Get()) t->SetText(displayText());
  if (Graphic* p = placeholder.Get()) p->SetEnabled(text_.empty());
}

void InputField::OnCloned(const CloneMap& map) {
  // Replaces both handles with what the clone map gives for their current targets.
  textComponent = ComponentHandle<Text>(map.Map(textComponent.Get()));
  placeholder = ComponentHandle<Graphic>(map.Map(placeholder.Get()));
}

}  // namespace engine
