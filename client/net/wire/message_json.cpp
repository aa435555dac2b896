/*
 * Converts between protobuf messages and JSON through reflection, so it needs no code per message
 * type. For output, MessageToJson walks the descriptor's fields and ValueToJson turns each value
 * into JSON, calling MessageToJson again for sub-messages. For input, MessageFromJson looks up
 * each key, and SetValue checks and stores the value, recursing in the same way. The first error
 * ends the reading, and each level of nesting puts its own field name in front of the text it got
 * from below.
 */
#include "client/net/wire/message_json.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

namespace ferrox::wire {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using Json = nlohmann::ordered_json;

// An index `i` of 0 or more reads that element of a repeated field, and -1 reads a singular field.
// Reflection has separate getters for the two and treats a call to the wrong one as a fatal error.
Json ValueToJson(const Message& m, const Reflection* r, const FieldDescriptor* f, int i) {
  bool rep = i >= 0;
  switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      return rep ? r->GetRepeatedInt32(m, f, i) : r->GetInt32(m, f);
    case FieldDescriptor::CPPTYPE_INT64:
      return rep ? r->GetRepeatedInt64(m, f, i) : r->GetInt64(m, f);
    case FieldDescriptor::CPPTYPE_UINT32:
      return rep ? r->GetRepeatedUInt32(m, f, i) : r->GetUInt32(m, f);
    case FieldDescriptor::CPPTYPE_UINT64:
      return rep ? r->GetRepeatedUInt64(m, f, i) : r->GetUInt64(m, f);
    case FieldDescriptor::CPPTYPE_FLOAT:
      return rep ? r->GetRepeatedFloat(m, f, i) : r->GetFloat(m, f);
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return rep ? r->GetRepeatedDouble(m, f, i) : r->GetDouble(m, f);
    case FieldDescriptor::CPPTYPE_BOOL:
      return rep ? r->GetRepeatedBool(m, f, i) : r->GetBool(m, f);
    // Enums go out as numbers, so a value that has no name in the enum can still be shown.
    case FieldDescriptor::CPPTYPE_ENUM:
      return rep ? r->GetRepeatedEnumValue(m, f, i) : r->GetEnumValue(m, f);
    case FieldDescriptor::CPPTYPE_STRING:
      return rep ? r->GetRepeatedString(m, f, i) : r->GetString(m, f);
    case FieldDescriptor::CPPTYPE_MESSAGE:
      return MessageToJson(rep ? r->GetRepeatedMessage(m, f, i) : r->GetMessage(m, f));
  }
  return nullptr;
}

// The result is false in all cases, so that callers can report and leave with one `return
// Fail(...)`.
bool Fail(std::string* error, const FieldDescriptor* f, const std::string& what) {
  if (error) *error = "field '" + f->name() + "': " + what;
  return false;
}

// Stores into `*out` only when the whole value fits T. Numbers held as floating point are refused,
// even 7.0.
template <class T>
bool ReadInteger(const nlohmann::json& j, T* out) {
  if (j.is_string()) {
    // Protobuf's JSON mapping also takes integers as decimal strings ("7").
    const std::string& text = j.get_ref<const std::string&>();
    T v{};
    // from_chars accepts no leading space or plus sign and reports overflow through `ec`.
    // Comparing `end` with the end of the text rejects leftovers, so "7x" fails although 7 was
    // read.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return false;
    *out = v;
    return true;
  }
  // The JSON parser stores a number with a minus sign as signed, so -1 fails here instead of
  // wrapping to a large value.
  if (std::is_unsigned_v<T>) {
    if (!j.is_number_unsigned()) return false;
    auto v = j.get<std::uint64_t>();
    if (v > std::numeric_limits<T>::max()) return false;
    *out = static_cast<T>(v);
    return true;
  }
  if (!j.is_number_integer()) return false;
  // is_number_integer is also true for unsigned storage, which has to be compared as unsigned.
  // Read as int64, 18446744073709551615 would become -1 and pass the range test below.
  if (j.is_number_unsigned()) {
    auto v = j.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
    *out = static_cast<T>(v);
    return true;
  }
  auto v = j.get<std::int64_t>();
  if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
      v > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
    return false;
  }
  *out = static_cast<T>(v);
  return true;
}

bool SetValue(const nlohmann::json& j, Message* m, const Reflection* r, const FieldDescriptor* f, std::string* error) {
  bool rep = f->is_repeated();
  switch (f->cpp_type()) {
// One case for each integer type. T sets the range that ReadInteger enforces, and `rep` decides
// between appending to the list and setting the single value.
#define FERROX_INT_CASE(CPP, T, Name)                                                      \
  case FieldDescriptor::CPP: {                                                             \
    T v;                                                                                   \
    if (!ReadInteger(j, &v)) return Fail(error, f, "expected an integer in range of " #T); \
    rep ? r->Add##Name(m, f, v) : r->Set##Name(m, f, v);                                   \
    return true;                                                                           \
  }
    FERROX_INT_CASE(CPPTYPE_INT32, std::int32_t, Int32)
    FERROX_INT_CASE(CPPTYPE_INT64, std::int64_t, Int64)
    FERROX_INT_CASE(CPPTYPE_UINT32, std::uint32_t, UInt32)
    FERROX_INT_CASE(CPPTYPE_UINT64, std::uint64_t, UInt64)
#undef FERROX_INT_CASE
    case FieldDescriptor::CPPTYPE_ENUM: {
      int v;
      // A string is taken as a member name, so "1" fails where the number 1 is accepted. Numbers
      // are not checked here against the enum's members.
      if (j.is_string()) {
        const auto* ev = f->enum_type()->FindValueByName(j.get<std::string>());
        if (!ev) return Fail(error, f, "no member named " + j.dump());
        v = ev->number();
      } else if (!ReadInteger(j, &v)) {
        return Fail(error, f, "expected an enumeration member or number");
      }
      rep ? r->AddEnumValue(m, f, v) : r->SetEnumValue(m, f, v);
      return true;
    }
    case FieldDescriptor::CPPTYPE_FLOAT:
    case FieldDescriptor::CPPTYPE_DOUBLE: {
      if (!j.is_number()) return Fail(error, f, "expected a number");
      double v = j.get<double>();
      if (f->cpp_type() == FieldDescriptor::CPPTYPE_FLOAT) {
        rep ? r->AddFloat(m, f, static_cast<float>(v)) : r->SetFloat(m, f, static_cast<float>(v));
      } else {
        rep ? r->AddDouble(m, f, v) : r->SetDouble(m, f, v);
      }
      return true;
    }
    case FieldDescriptor::CPPTYPE_BOOL: {
      bool v;
      if (j.is_boolean()) {
        v = j.get<bool>();
      } else if (j.is_number_unsigned() && j.get<std::uint64_t>() <= 1) {
        v = j.get<std::uint64_t>() == 1;
      } else {
        return Fail(error, f, "expected true, false, 0 or 1");
      }
      rep ? r->AddBool(m, f, v) : r->SetBool(m, f, v);
      return true;
    }
    case FieldDescriptor::CPPTYPE_STRING: {
      if (!j.is_string()) return Fail(error, f, "expected a string");
      rep ? r->AddString(m, f, j.get<std::string>()) : r->SetString(m, f, j.get<std::string>());
      return true;
    }
    case FieldDescriptor::CPPTYPE_MESSAGE: {
      // The sub-message is filled in place, so a failure inside it leaves the parts read so far in
      // `m`.
      Message* sub = rep ? r->AddMessage(m, f) : r->MutableMessage(m, f);
      std::string inner;
      // Errors chain outwards: a bad `x` inside `y` is reported as "field 'y': field 'x': ...".
      if (!MessageFromJson(j, sub, &inner)) return Fail(error, f, inner);
      return true;
    }
  }
  return Fail(error, f, "unsupported field type");
}

}  // namespace

Json MessageToJson(const Message& m) {
  const auto* d = m.GetDescriptor();
  const Reflection* r = m.GetReflection();
  // ordered_json keeps insertion order, so the order of the loop below is the order in the text.
  Json out = Json::object();
  // Declaration order is tag order in every catalogue message; sort anyway.
  std::vector<const FieldDescriptor*> fields;
  for (int i = 0; i < d->field_count(); ++i) fields.push_back(d->field(i));
  std::sort(fields.begin(), fields.end(), [](auto* a, auto* b) { return a->number() < b->number(); });
  for (const FieldDescriptor* f : fields) {
    if (f->is_repeated()) {
      Json arr = Json::array();
      for (int i = 0; i < r->FieldSize(m, f); ++i) arr.push_back(ValueToJson(m, r, f, i));
      out[f->name()] = std::move(arr);
    } else {
      // An unset sub-message reads as its default instance, so it comes out as an object of
      // default values and not as null.
      out[f->name()] = ValueToJson(m, r, f, -1);
    }
  }
  return out;
}

std::string JsonLine(const Json& json) { return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

bool MessageFromJson(const nlohmann::json& json, Message* msg, std::string* error) {
  // Because of this, fields that the JSON does not mention end up at their defaults, whatever
  // `msg` held before.
  msg->Clear();
  if (!json.is_object()) {
    if (error) *error = "expected a JSON object for " + msg->GetTypeName();
    return false;
  }
  const auto* d = msg->GetDescriptor();
  const Reflection* r = msg->GetReflection();
  for (const auto& [key, value] : json.items()) {
    const FieldDescriptor* f = d->FindFieldByName(key);
    if (!f) {
      if (error) *error = "no field '" + key + "' in " + msg->GetTypeName();
      return false;
    }
    // A null is an error in both branches and not a way to leave a field out: a list needs an
    // array, and SetValue refuses null for every type.
    if (f->is_repeated()) {
      if (!value.is_array()) return Fail(error, f, "expected an array");
      for (const auto& item : value) {
        if (!SetValue(item, msg, r, f, error)) return false;
      }
    } else if (!SetValue(value, msg, r, f, error)) {
      return false;
    }
  }
  return true;
}

}  // namespace ferrox::wire
