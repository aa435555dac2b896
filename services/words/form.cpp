/*
 * Turns form text and multipart bodies into ordered name and value pairs, and encodes text the
 * other way. ParseForm() cuts at '&' and '=' first and decodes afterwards, so an escaped separator
 * stays part of its value. For multipart, MultipartBoundary() gets the boundary from the
 * Content-Type, and ParseMultipartForm() uses it to walk the body from delimiter to delimiter. On
 * malformed input both parsers return nothing rather than the fields read so far.
 */
#include "services/words/form.h"

namespace ferrox::words {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Decode(std::string_view in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      // Both digits must be present: "%4" at the end fails, while "%41" gives 4 * 16 + 1 = 65, the
      // letter A.
      if (i + 2 >= in.size()) return false;
      const int hi = HexValue(in[i + 1]), lo = HexValue(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return true;
}

}  // namespace

std::optional<FormFields> ParseForm(std::string_view text) {
  FormFields fields;
  while (!text.empty()) {
    const size_t amp = text.find('&');
    const std::string_view piece = text.substr(0, amp);
    // With no '&' left the piece was the whole rest, so the text becomes empty and the loop ends.
    text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
    if (piece.empty()) continue;
    const size_t eq = piece.find('=');
    std::string key, value;
    if (!Decode(piece.substr(0, eq), key)) return std::nullopt;
    // A piece without '=' keeps an empty value, so "a=1&&b" yields a with "1" and b with "".
    if (eq != std::string_view::npos && !Decode(piece.substr(eq + 1), value)) return std::nullopt;
    fields.emplace_back(std::move(key), std::move(value));
  }
  return fields;
}

const std::string* FindField(const FormFields& fields, std::string_view name) {
  // The result points into `fields`, so it holds only while that vector lives unchanged.
  for (const auto& [k, v] : fields)
    if (k == name) return &v;
  return nullptr;
}

size_t CountField(const FormFields& fields, std::string_view name) {
  size_t n = 0;
  for (const auto& field : fields) n += field.first == name;
  return n;
}

namespace {

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// The value of `param` in a header value such as `form-data; name="x"`.
std::optional<std::string> HeaderParam(std::string_view value, std::string_view param) {
  // Names are matched in the lowered copy and values are cut from the original, so a value keeps
  // its case. Lowering keeps the length, so offsets fit both. `param` must be given in lower case.
  const std::string lower = LowerAscii(value);
  for (size_t at = lower.find(';'); at != std::string::npos; at = lower.find(';', at + 1)) {
    size_t p = at + 1;
    while (p < lower.size() && lower[p] == ' ') ++p;
    // The name must follow the ';' and its spaces directly and end at '=', so `filename="a"` does
    // not answer for `name`.
    if (lower.compare(p, param.size(), param) != 0 || p + param.size() >= lower.size() ||
        lower[p + param.size()] != '=')
      continue;
    p += param.size() + 1;
    if (p < value.size() && value[p] == '"') {
      const size_t close = value.find('"', p + 1);
      if (close == std::string_view::npos) return std::nullopt;
      return std::string(value.substr(p + 1, close - p - 1));
    }
    const size_t end = value.find(';', p);
    std::string_view v = value.substr(p, end == std::string_view::npos ? std::string_view::npos : end - p);
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    return std::string(v);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> MultipartBoundary(std::string_view contentType) {
  if (LowerAscii(contentType.substr(0, contentType.find(';'))) != "multipart/form-data") return std::nullopt;
  auto boundary = HeaderParam(contentType, "boundary");
  if (!boundary || boundary->empty() || boundary->size() > 70) return std::nullopt;
  return boundary;
}

std::optional<FormFields> ParseMultipartForm(std::string_view body, std::string_view boundary) {
  const std::string delimiter = "--" + std::string(boundary);
  // The first delimiter stands at the very start of the body or after a CRLF; text before it is
  // skipped.
  size_t at = body.rfind(delimiter, 0) == 0 ? 0 : body.find("\r\n" + delimiter);
  if (at == std::string_view::npos) return std::nullopt;
  at += body.compare(at, 2, "\r\n") == 0 ? 2 + delimiter.size() : delimiter.size();
  FormFields fields;
  for (;;) {
    if (body.compare(at, 2, "--") == 0) return fields;  // the closing delimiter
    if (body.compare(at, 2, "\r\n") != 0) return std::nullopt;
    at += 2;
    const size_t headEnd = body.find("\r\n\r\n", at);
    if (headEnd == std::string_view::npos) return std::nullopt;
    std::optional<std::string> name;
    for (std::string_view head = body.substr(at, headEnd - at); !head.empty();) {
      const size_t nl = head.find("\r\n");
      const std::string_view line = head.substr(0, nl);
      head = nl == std::string_view::npos ? std::string_view{} : head.substr(nl + 2);
      const size_t colon = line.find(':');
      if (colon != std::string_view::npos && LowerAscii(line.substr(0, colon)) == "content-disposition")
        name = HeaderParam(line.substr(colon + 1), "name");
    }
    const size_t contentStart = headEnd + 4;
    // The CRLF before a delimiter belongs to the delimiter, not to the content. For an empty part
    // `next` equals contentStart.
    const size_t next = body.find("\r\n" + delimiter, contentStart);
    if (next == std::string_view::npos || !name) return std::nullopt;
    fields.emplace_back(std::move(*name), std::string(body.substr(contentStart, next - contentStart)));
    // Leaves `at` just past the delimiter, where the loop expects "--" or a CRLF.
    at = next + 2 + delimiter.size();
  }
}

std::string FormEncode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Bytes are read as unsigned so that c >> 4 stays within 0 to 15 and can index `hex`. A space
  // becomes %20 and a plus sign %2B, and Decode() turns both back.
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

}  // namespace ferrox::words
