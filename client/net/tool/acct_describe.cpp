/*
 * Turns protobuf descriptors into text for a person and checks hand-written JSON against them.
 * FieldsText descends through nested messages by way of AppendFields, while CheckFieldNames walks
 * JSON and descriptor side by side and asks NearestField for a suggestion at the first unknown
 * key. ResultMeanings looks a reply's numbers up in a fixed table keyed by message and field name.
 * That table is the only state kept between calls, so they may come in any order.
 */
#include "client/net/tool/acct_describe.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <vector>

#include "client/net/wire/catalogue.h"

namespace ferrox::acct {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;

std::string MessageList() {
  std::string out;
  for (const wire::CatalogueEntry& e : wire::Catalogue()) {
    char id[16];
    std::snprintf(id, sizeof id, "0x%04X", e.id);
    out += "  " + e.request->GetDescriptor()->name() + " -> " + e.response->GetDescriptor()->name() + " (" + id + ")\n";
  }
  return out;
}

namespace {

std::vector<const FieldDescriptor*> ByTag(const Descriptor* d) {
  std::vector<const FieldDescriptor*> fields;
  for (int i = 0; i < d->field_count(); ++i) fields.push_back(d->field(i));
  std::sort(fields.begin(), fields.end(), [](auto* a, auto* b) { return a->number() < b->number(); });
  return fields;
}

std::string TypeName(const FieldDescriptor* f) {
  std::string t = f->is_repeated() ? "list of " : "";
  if (f->type() == FieldDescriptor::TYPE_MESSAGE) return t + f->message_type()->name();
  if (f->type() == FieldDescriptor::TYPE_ENUM) return t + "enum " + f->enum_type()->name();
  return t + f->type_name();
}

// Depth starts at 0 and anything beyond 4 is dropped, so at most five levels are printed. Without
// the limit a message type that contains itself would recurse for ever. The indent is 2 + 2 *
// depth: two spaces at the top, four for the first nested level.
void AppendFields(const Descriptor* d, int depth, std::string& out) {
  if (depth > 4) return;
  for (const FieldDescriptor* f : ByTag(d)) {
    out += std::string(2 + 2 * depth, ' ') + f->name() + "  " + TypeName(f) + "  (tag " + std::to_string(f->number()) +
           ")\n";
    if (f->type() == FieldDescriptor::TYPE_MESSAGE) AppendFields(f->message_type(), depth + 1, out);
  }
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Levenshtein distance in a single row: after round i, row[j] is the cost of turning the first i
// characters of a into the first j of b. "usrid" against "userid" gives 1, for the one inserted
// letter.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Saved before row[j] is overwritten, since the next column needs this previous-round value
      // as its diagonal.
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// What each result number means, by the enumeration the schema names in the field's comment.
struct ResultField {
  const char* message;
  const char* field;
  std::map<long long, const char*> meanings;
};

const std::vector<ResultField>& ResultFields() {
  static const std::vector<ResultField> fields{
      {"S2CAccountLogin", "bSuccess", {{1, "signed in"}, {2, "wrong account name or password"}}},
      {"S2CRegisterAccount",
       "bSuccess",
       {{1, "registered"}, {2, "account name taken"}, {3, "registration failed"}, {4, "account name not allowed"}}},
      {"S2CNickRegister",
       "result",
       {{0, "nickname refused (a listed word or a bad form)"},
        {1, "nickname set"},
        {2, "nickname taken"},
        {3, "this account already has a nickname"}}},
      {"S2CSessionLogin", "result", {{1, "session accepted"}, {2, "session unknown or expired"}}},
      {"S2CGetCdkeyPackages",
       "bSuccess",
       {{1, "package granted"}, {2, "code already used"}, {3, "no such code"}, {4, "code expired"}}},
  };
  return fields;
}

}  // namespace

std::string FieldsText(const Descriptor* d) {
  std::string out;
  AppendFields(d, 0, out);
  if (out.empty()) out = "  (no fields)\n";
  return out;
}

// Fields are tried in tag order and only a strictly smaller distance replaces the best, so a tie
// goes to the lowest tag. The limit grows with the name: 3 edits for "usrid" (5 / 2 is less than
// 3), 5 edits for a ten-letter name.
std::string NearestField(const Descriptor* d, const std::string& name) {
  std::string best;
  std::size_t bestDistance = 0;
  for (const FieldDescriptor* f : ByTag(d)) {
    const std::size_t distance = EditDistance(Lower(name), Lower(f->name()));
    if (best.empty() || distance < bestDistance) best = f->name(), bestDistance = distance;
  }
  // Too far to be a misspelling: no suggestion.
  return best.empty() || bestDistance > std::max<std::size_t>(3, name.size() / 2) ? std::string() : best;
}

bool CheckFieldNames(const nlohmann::json& json, const Descriptor* d, std::string* error) {
  if (!json.is_object()) return true;  // the decoder says what is wrong with it
  for (const auto& [key, value] : json.items()) {
    const FieldDescriptor* f = d->FindFieldByName(key);
    if (!f) {
      const std::string nearest = NearestField(d, key);
      *error = "no field '" + key + "' in " + d->name() +
               (nearest.empty() ? std::string() : "; did you mean '" + nearest + "'?") + " (ferrox-acct fields " +
               d->name() + " lists them)";
      return false;
    }
    // For scalars and enums only the key is checked here; the value is left to the decoder.
    if (f->type() != FieldDescriptor::TYPE_MESSAGE) continue;
    if (value.is_object() && !CheckFieldNames(value, f->message_type(), error)) return false;
    if (value.is_array())
      for (const auto& item : value)
        if (!CheckFieldNames(item, f->message_type(), error)) return false;
  }
  return true;
}

// A default-constructed json is null and turns into an object at the first assignment, which is
// how callers can tell that no meaning was found. Numbers absent from the table add nothing.
nlohmann::ordered_json ResultMeanings(const Descriptor* reply, const nlohmann::ordered_json& data) {
  nlohmann::ordered_json out;
  if (!data.is_object()) return out;
  for (const ResultField& r : ResultFields()) {
    if (reply->name() != r.message || !data.contains(r.field) || !data[r.field].is_number_integer()) continue;
    const auto it = r.meanings.find(data[r.field].get<long long>());
    if (it != r.meanings.end()) out[r.field] = it->second;
  }
  return out;
}

}  // namespace ferrox::acct
