// The account-server encoding written field by field through reflection,
// the way the codec did before it used the library's serialiser; kept only
// for net_bench's Encode comparison.
#include "hand_encoder.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <memory>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace ferrox::bench {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

// Encodes a protobuf message in two passes over its reflected fields: the first adds up the exact
// size, the second writes into a buffer grown by that amount. Both passes walk the same cached
// per-type plan, which holds the fields in ascending number with their tags worked out in advance.
// Submessages recurse through the same pair of passes, since a length has to be written before its
// body. The two passes must agree on which fields they skip and how long each value is, because
// the writer does no bounds checks.
enum class Wire : std::uint8_t { Varint = 0, Fixed64 = 1, Len = 2, Fixed32 = 5 };

struct FieldPlan {
  const FieldDescriptor* field;
  std::uint32_t tag;     // (number << 3) | wire type
  std::uint8_t tagSize;  // bytes of the tag varint
  bool repeated;
};

struct TypePlan {
  std::vector<FieldPlan> fields;  // ascending field number
};

// Each byte carries seven bits, so 127 takes one byte and 300 takes two (300 >> 7 is 2, which ends
// the loop). Zero still takes one byte, hence the start at 1.
std::size_t VarintSize(std::uint64_t v) {
  std::size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

Wire WireOf(const FieldDescriptor* f) {
  switch (f->type()) {
    case FieldDescriptor::TYPE_DOUBLE:
    case FieldDescriptor::TYPE_FIXED64:
    case FieldDescriptor::TYPE_SFIXED64:
      return Wire::Fixed64;
    case FieldDescriptor::TYPE_FLOAT:
    case FieldDescriptor::TYPE_FIXED32:
    case FieldDescriptor::TYPE_SFIXED32:
      return Wire::Fixed32;
    case FieldDescriptor::TYPE_STRING:
    case FieldDescriptor::TYPE_BYTES:
    case FieldDescriptor::TYPE_MESSAGE:
      return Wire::Len;
    // Covers the integer, bool and enum types. A group would land here too, but the plan builder
    // skips groups before asking.
    default:
      return Wire::Varint;
  }
}

// Builds each message type's plan once and shares it between threads. Plans are held by unique_ptr
// and never erased, so a returned reference stays valid when the map rehashes.
class PlanCache {
 public:
  const TypePlan& For(const Descriptor* d) {
    {
      // The shared lock ends with this block, before the exclusive one is taken below; a
      // shared_mutex can't be upgraded, and holding both in one thread would deadlock.
      std::shared_lock lock(mutex_);
      auto it = plans_.find(d);
      if (it != plans_.end()) return *it->second;
    }
    auto plan = std::make_unique<TypePlan>();
    for (int i = 0; i < d->field_count(); ++i) {
      const FieldDescriptor* f = d->field(i);
      // Groups are not part of this protocol; a packed repeated field would
      // need a different layout and is not used either.
      if (f->type() == FieldDescriptor::TYPE_GROUP) continue;
      // Field 1 as a string gives 1 << 3 | 2 = 10, a one-byte tag; field 16 as a varint gives 128,
      // which needs two bytes.
      std::uint32_t tag = static_cast<std::uint32_t>(f->number()) << 3 | static_cast<std::uint32_t>(WireOf(f));
      plan->fields.push_back({f, tag, static_cast<std::uint8_t>(VarintSize(tag)), f->is_repeated()});
    }
    // Descriptors list fields in declaration order, which need not follow their numbers.
    std::sort(plan->fields.begin(), plan->fields.end(),
              [](const FieldPlan& a, const FieldPlan& b) { return a.field->number() < b.field->number(); });
    std::unique_lock lock(mutex_);
    // Two threads may both miss and build the same plan. emplace keeps whichever came first, and
    // the later caller gets that stored plan too.
    auto [it, inserted] = plans_.emplace(d, std::move(plan));
    return *it->second;
  }

 private:
  std::shared_mutex mutex_;
  std::unordered_map<const Descriptor*, std::unique_ptr<TypePlan>> plans_;
};

PlanCache& Plans() {
  static PlanCache* cache = new PlanCache();  // never destroyed: other threads may encode during exit
  return *cache;
}

// The varint value a scalar field is written as (index < 0: singular).
std::uint64_t VarintValue(const Message& m, const Reflection* r, const FieldDescriptor* f, int index) {
  bool rep = index >= 0;
  switch (f->type()) {
    case FieldDescriptor::TYPE_INT32:
      // Widened through int64 so that a negative value is sign-extended, as the wire format
      // expects: -1 becomes 64 one bits and takes ten bytes.
      return static_cast<std::uint64_t>(
          static_cast<std::int64_t>(rep ? r->GetRepeatedInt32(m, f, index) : r->GetInt32(m, f)));
    case FieldDescriptor::TYPE_SINT32: {
      std::int32_t v = rep ? r->GetRepeatedInt32(m, f, index) : r->GetInt32(m, f);
      // ZigZag keeps small negative numbers short: 0, -1, 1, -2 become 0, 1, 2, 3. The left shift
      // is done unsigned to avoid signed overflow, while v >> 31 is all ones for a negative value
      // and flips the bits.
      return static_cast<std::uint32_t>((static_cast<std::uint32_t>(v) << 1) ^ static_cast<std::uint32_t>(v >> 31));
    }
    case FieldDescriptor::TYPE_INT64:
      return static_cast<std::uint64_t>(rep ? r->GetRepeatedInt64(m, f, index) : r->GetInt64(m, f));
    case FieldDescriptor::TYPE_SINT64: {
      std::int64_t v = rep ? r->GetRepeatedInt64(m, f, index) : r->GetInt64(m, f);
      return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
    }
    case FieldDescriptor::TYPE_UINT32:
      return rep ? r->GetRepeatedUInt32(m, f, index) : r->GetUInt32(m, f);
    case FieldDescriptor::TYPE_UINT64:
      return rep ? r->GetRepeatedUInt64(m, f, index) : r->GetUInt64(m, f);
    case FieldDescriptor::TYPE_BOOL:
      return (rep ? r->GetRepeatedBool(m, f, index) : r->GetBool(m, f)) ? 1 : 0;
    case FieldDescriptor::TYPE_ENUM:
      return static_cast<std::uint64_t>(
          static_cast<std::int64_t>(rep ? r->GetRepeatedEnumValue(m, f, index) : r->GetEnumValue(m, f)));
    default:
      return 0;
  }
}

// Returns the value's raw bits in the low four or eight bytes, for PutFixed to write out.
// Floating-point values are copied bit by bit, not converted: 1.0f gives 0x3F800000. As in
// VarintValue, a negative index means a singular field.
std::uint64_t FixedValue(const Message& m, const Reflection* r, const FieldDescriptor* f, int index) {
  bool rep = index >= 0;
  switch (f->type()) {
    case FieldDescriptor::TYPE_FIXED32:
      return rep ? r->GetRepeatedUInt32(m, f, index) : r->GetUInt32(m, f);
    case FieldDescriptor::TYPE_SFIXED32:
      return static_cast<std::uint32_t>(rep ? r->GetRepeatedInt32(m, f, index) : r->GetInt32(m, f));
    case FieldDescriptor::TYPE_FLOAT: {
      float v = rep ? r->GetRepeatedFloat(m, f, index) : r->GetFloat(m, f);
      std::uint32_t bits;
      std::memcpy(&bits, &v, 4);
      return bits;
    }
    case FieldDescriptor::TYPE_FIXED64:
      return rep ? r->GetRepeatedUInt64(m, f, index) : r->GetUInt64(m, f);
    case FieldDescriptor::TYPE_SFIXED64:
      return static_cast<std::uint64_t>(rep ? r->GetRepeatedInt64(m, f, index) : r->GetInt64(m, f));
    case FieldDescriptor::TYPE_DOUBLE: {
      double v = rep ? r->GetRepeatedDouble(m, f, index) : r->GetDouble(m, f);
      std::uint64_t bits;
      std::memcpy(&bits, &v, 8);
      return bits;
    }
    default:
      return 0;
  }
}

// Size must be run first on the same, unchanged message, and the output pointer must have at least
// that many bytes behind it. Write only moves that pointer forward, also through nested messages.
class Encoder {
 public:
  // Size of the body of `m` (not counting any enclosing tag or length).
  static std::size_t Size(const Message& m) {
    const Reflection* r = m.GetReflection();
    std::size_t total = 0;
    for (const FieldPlan& p : Plans().For(m.GetDescriptor()).fields) {
      // An empty repeated field gives a count of 0 and so adds nothing, not even a tag. Every
      // element carries its own tag, because lists are not packed.
      int count = p.repeated ? r->FieldSize(m, p.field) : 1;
      if (!p.repeated && !IsWritten(m, r, p.field)) continue;
      for (int i = 0; i < count; ++i) total += p.tagSize + ValueSize(m, r, p, p.repeated ? i : -1);
    }
    return total;
  }

  explicit Encoder(std::uint8_t* out) : out_(out) {}

  void Write(const Message& m) {
    const Reflection* r = m.GetReflection();
    for (const FieldPlan& p : Plans().For(m.GetDescriptor()).fields) {
      int count = p.repeated ? r->FieldSize(m, p.field) : 1;
      if (!p.repeated && !IsWritten(m, r, p.field)) continue;
      for (int i = 0; i < count; ++i) {
        PutVarint(p.tag);
        WriteValue(m, r, p, p.repeated ? i : -1);
      }
    }
  }

  std::uint8_t* end() const { return out_; }

 private:
  // Scalars are written even when unset or zero, so a zero uint32 in field 1 still costs two
  // bytes, tag and value. Strings, bytes and submessages depend on HasField. Size and Write both
  // ask here, which keeps their totals equal.
  static bool IsWritten(const Message& m, const Reflection* r, const FieldDescriptor* f) {
    switch (f->cpp_type()) {
      case FieldDescriptor::CPPTYPE_STRING:
      case FieldDescriptor::CPPTYPE_MESSAGE:
        return r->HasField(m, f);
      default:
        return true;
    }
  }

  static std::size_t ValueSize(const Message& m, const Reflection* r, const FieldPlan& p, int index) {
    const FieldDescriptor* f = p.field;
    switch (static_cast<Wire>(p.tag & 7)) {
      case Wire::Varint:
        return VarintSize(VarintValue(m, r, f, index));
      case Wire::Fixed32:
        return 4;
      case Wire::Fixed64:
        return 8;
      case Wire::Len: {
        std::size_t n;
        if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
          n = Size(index >= 0 ? r->GetRepeatedMessage(m, f, index) : r->GetMessage(m, f));
        } else {
          std::string scratch;
          n = (index >= 0 ? r->GetRepeatedStringReference(m, f, index, &scratch)
                          : r->GetStringReference(m, f, &scratch))
                  .size();
        }
        // The length prefix counts as part of the value: a three-byte string takes 1 + 3 = 4
        // bytes, and the caller adds the tag.
        return VarintSize(n) + n;
      }
    }
    return 0;
  }

  void WriteValue(const Message& m, const Reflection* r, const FieldPlan& p, int index) {
    const FieldDescriptor* f = p.field;
    switch (static_cast<Wire>(p.tag & 7)) {
      case Wire::Varint:
        PutVarint(VarintValue(m, r, f, index));
        return;
      case Wire::Fixed32:
        PutFixed(FixedValue(m, r, f, index), 4);
        return;
      case Wire::Fixed64:
        PutFixed(FixedValue(m, r, f, index), 8);
        return;
      case Wire::Len:
        if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
          const Message& sub = index >= 0 ? r->GetRepeatedMessage(m, f, index) : r->GetMessage(m, f);
          // The length comes from a fresh Size call, as no sizes are kept from the first pass;
          // deeper messages are measured again at each level.
          PutVarint(Size(sub));
          Write(sub);
        } else {
          // Reflection may return a reference to scratch when the field isn't stored as a
          // std::string, so scratch has to outlive s.
          std::string scratch;
          const std::string& s =
              index >= 0 ? r->GetRepeatedStringReference(m, f, index, &scratch) : r->GetStringReference(m, f, &scratch);
          PutVarint(s.size());
          std::memcpy(out_, s.data(), s.size());
          out_ += s.size();
        }
        return;
    }
  }

  // Writes the low seven bits first and sets the top bit on every byte but the last: 300 becomes
  // 0xAC 0x02.
  void PutVarint(std::uint64_t v) {
    while (v >= 0x80) {
      *out_++ = static_cast<std::uint8_t>(v | 0x80);
      v >>= 7;
    }
    *out_++ = static_cast<std::uint8_t>(v);
  }

  void PutFixed(std::uint64_t v, int bytes) {
    // Shifting out the lowest byte first gives little-endian output whatever the host's byte
    // order; 1.0f is written as 00 00 80 3F.
    for (int i = 0; i < bytes; ++i) *out_++ = static_cast<std::uint8_t>(v >> (8 * i));
  }

  std::uint8_t* out_;
};

}  // namespace

std::size_t EncodedSizeByHand(const Message& msg) { return Encoder::Size(msg); }

bool EncodeMessageByHand(const Message& msg, std::string* out, std::string* error) {
  std::size_t size = Encoder::Size(msg);
  // Checked before out is touched, so a message over the int limit fails with the caller's string
  // unchanged. error may be null.
  if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    if (error) *error = "message " + msg.GetTypeName() + " is too large to encode";
    return false;
  }
  // The encoding is appended after whatever out already holds. The write pointer is taken only
  // after resize, which may move the buffer.
  std::size_t start = out->size();
  out->resize(start + size);
  Encoder enc(reinterpret_cast<std::uint8_t*>(out->data()) + start);
  enc.Write(msg);
  assert(enc.end() == reinterpret_cast<std::uint8_t*>(out->data()) + out->size() &&
         "message mutated while it was encoded");
  return true;
}

}  // namespace ferrox::bench
