#pragma once
// Form bodies (application/x-www-form-urlencoded and multipart/form-data)
// and query strings.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ferrox::words {

using FormFields = std::vector<std::pair<std::string, std::string>>;

/// Fields in order; '+' is a space; none when a '%' escape is malformed.
/// Empty pieces (as in "?&a=1") are skipped.
std::optional<FormFields> ParseForm(std::string_view text);

/// The value of the first field named `name`, or none.
const std::string* FindField(const FormFields& fields, std::string_view name);
/// How many fields are named `name`.
size_t CountField(const FormFields& fields, std::string_view name);

/// The boundary of a multipart/form-data Content-Type, or none for another type.
std::optional<std::string> MultipartBoundary(std::string_view contentType);
/// The named parts of a multipart/form-data body in order (files included,
/// as their content); none when the body is not well formed.
std::optional<FormFields> ParseMultipartForm(std::string_view body, std::string_view boundary);

/// Percent-encodes `text` for a form value.
std::string FormEncode(std::string_view text);

}  // namespace ferrox::words
