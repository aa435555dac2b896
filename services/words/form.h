#pragma once
// application/x-www-form-urlencoded bodies and query strings.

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

/// Percent-encodes `text` for a form value.
std::string FormEncode(std::string_view text);

}  // namespace ferrox::words
