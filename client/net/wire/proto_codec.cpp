/*
 * Encodes and decodes protobuf messages of any type so that unset scalars still reach the wire.
 * Encoding goes through Complete, which makes a private copy and has SetEveryScalar fill it in, so
 * the caller's message is not changed. EncodedSize and EncodeMessage both measure such a copy, so
 * their sizes agree. Decoding needs no such step and goes straight to the library's parser.
 */
#include "client/net/wire/proto_codec.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <limits>
#include <memory>

namespace ferrox::wire {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

// Every unset singular scalar of `m` (and of its sub-messages) set to the
// value it reads as, so that the library writes it like a set one.
void SetEveryScalar(Message* m) {
  const Reflection* r = m->GetReflection();
  const Descriptor* d = m->GetDescriptor();
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    if (f->is_repeated()) {
      // List elements are written because they exist, so only message elements need a visit, for
      // the scalars inside them.
      if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE)
        for (int k = 0; k < r->FieldSize(*m, f); ++k) SetEveryScalar(r->MutableRepeatedMessage(m, f, k));
      continue;
    }
    if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      // MutableMessage would create an unset sub-message and so put it on the wire, hence the test
      // first.
      if (r->HasField(*m, f)) SetEveryScalar(r->MutableMessage(m, f));
      continue;
    }
    if (f->cpp_type() == FieldDescriptor::CPPTYPE_STRING || r->HasField(*m, f)) continue;
    // Each case stores the value just read. The value stays the same, but the field now counts as
    // present.
    switch (f->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32:
        r->SetInt32(m, f, r->GetInt32(*m, f));
        break;
      case FieldDescriptor::CPPTYPE_INT64:
        r->SetInt64(m, f, r->GetInt64(*m, f));
        break;
      case FieldDescriptor::CPPTYPE_UINT32:
        r->SetUInt32(m, f, r->GetUInt32(*m, f));
        break;
      case FieldDescriptor::CPPTYPE_UINT64:
        r->SetUInt64(m, f, r->GetUInt64(*m, f));
        break;
      case FieldDescriptor::CPPTYPE_DOUBLE:
        r->SetDouble(m, f, r->GetDouble(*m, f));
        break;
      case FieldDescriptor::CPPTYPE_FLOAT:
        r->SetFloat(m, f, r->GetFloat(*m, f));
        break;
      case FieldDescriptor::CPPTYPE_BOOL:
        r->SetBool(m, f, r->GetBool(*m, f));
        break;
      case FieldDescriptor::CPPTYPE_ENUM:
        r->SetEnumValue(m, f, r->GetEnumValue(*m, f));
        break;
      default:
        break;
    }
  }
}

// The library route: a copy with every scalar set and no unknown fields,
// serialised by the generated code (which writes in tag order).
std::unique_ptr<Message> Complete(const Message& msg) {
  // New() makes an empty message of the same concrete type, so the base class reference is enough
  // here.
  std::unique_ptr<Message> copy(msg.New());
  copy->CopyFrom(msg);
  copy->DiscardUnknownFields();
  SetEveryScalar(copy.get());
  return copy;
}

}  // namespace

std::size_t EncodedSize(const Message& msg) { return Complete(msg)->ByteSizeLong(); }

bool EncodeMessage(const Message& msg, std::string* out, std::string* error) {
  const std::unique_ptr<Message> complete = Complete(msg);
  const std::size_t size = complete->ByteSizeLong();
  // Protobuf counts sizes in int, so nothing above 2147483647 bytes can be serialised.
  if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    if (error) *error = "message " + msg.GetTypeName() + " is too large to encode";
    return false;
  }
  // SerializePartialToString replaces what its target holds, so it writes to a separate string.
  // Bytes already in `out` survive, and a failure leaves them untouched.
  std::string body;
  // The partial form does not fail when a required field is missing.
  if (!complete->SerializePartialToString(&body)) {
    if (error) *error = "message " + msg.GetTypeName() + " could not be serialised";
    return false;
  }
  out->append(body);
  return true;
}

bool DecodeMessage(const std::uint8_t* data, std::size_t size, Message* msg, std::string* error) {
  // The size is tested before the cast to int, which could not hold a larger one.
  if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
      !msg->ParsePartialFromArray(data, static_cast<int>(size))) {
    // The parser may have filled some fields before it failed.
    msg->Clear();
    if (error) { *error = "invalid wire data for " + msg->GetTypeName() + " (" + std::to_string(size) + " bytes)"; }
    return false;
  }
  return true;
}

}  // namespace ferrox::wire
