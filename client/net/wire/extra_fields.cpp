/*
 * Encodes a string field by hand onto a body that is already serialised, and finds it again
 * through reflection among a decoded message's unknown fields.
 */
#include "client/net/wire/extra_fields.h"

#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>

#include <cstdint>

namespace ferrox::wire {
namespace {

void AppendVarint(std::string* out, std::uint64_t v) {
  while (v >= 0x80) {
    out->push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out->push_back(static_cast<char>(v));
}

}  // namespace

void AppendExtraString(std::string* body, int field, std::string_view value) {
  // The low three bits hold wire type 2, length-delimited: field 100 gives 802, written as the
  // bytes A2 06.
  AppendVarint(body, (static_cast<std::uint64_t>(field) << 3) | 2);
  AppendVarint(body, value.size());
  body->append(value);
}

std::optional<std::string> ExtraString(const google::protobuf::Message& msg, int field) {
  const google::protobuf::UnknownFieldSet& unknown = msg.GetReflection()->GetUnknownFields(msg);
  std::optional<std::string> found;
  // The loop has no early exit, so a later occurrence replaces an earlier one.
  for (int i = 0; i < unknown.field_count(); ++i) {
    const google::protobuf::UnknownField& f = unknown.field(i);
    if (f.number() == field && f.type() == google::protobuf::UnknownField::TYPE_LENGTH_DELIMITED)
      found = f.length_delimited();
  }
  return found;
}

}  // namespace ferrox::wire
