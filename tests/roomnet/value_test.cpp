/*
 * Checks that a Value comes back from its protobuf form with the same kind and content, lists and
 * maps inside each other included. Other tests pin down how numbers compare and convert, how
 * decoding copes with very deep nesting, and what the text form looks like.
 */
#include "roomnet/value.h"

#include <gtest/gtest.h>

#include "room/value.pb.h"

namespace roomnet {
namespace {

// Goes through serialized bytes instead of handing the message straight to FromProto, so that
// protobuf's own encoding is part of the trip.
Value RoundTrip(const Value& v) {
  roomproto::Value p;
  ToProto(v, &p);
  std::string bytes = p.SerializeAsString();
  roomproto::Value back;
  EXPECT_TRUE(back.ParseFromString(bytes));
  return FromProto(back);
}

TEST(ValueTest, EveryKindSurvivesTheWire) {
  const std::vector<Value> cases = {Value(),
                                    Value(true),
                                    Value(false),
                                    Value(-7),
                                    Value(std::int64_t(1) << 40),
                                    Value(1.5f),
                                    Value(2.25),
                                    Value("text"),
                                    Value(std::string()),
                                    Value(Bytes{0, 1, 255}),
                                    Value(Vec2{1, 2}),
                                    Value(Vec3{1, 2, 3}),
                                    Value(Quat{0.1f, 0.2f, 0.3f, 0.9f}),
                                    Value(Color{1, 0.5f, 0, 1}),
                                    Value(Rect{1, 2, 3, 4}),
                                    Value(ValueList{Value(1), Value("a"), Value(ValueList{Value(true)})}),
                                    Value(ValueMap{{"b", Value(2)}, {"a", Value(ValueMap{{"x", Value(Vec3{})}})}})};
  for (const auto& v : cases) {
    Value back = RoundTrip(v);
    // The kind is compared on its own, so a value that returns as another kind is reported as
    // such.
    EXPECT_EQ(back.type(), v.type()) << v.ToString();
    EXPECT_EQ(back, v) << v.ToString() << " -> " << back.ToString();
  }
}

TEST(ValueTest, IntAndLongAreDistinctKinds) {
  EXPECT_FALSE(Value(1) == Value(std::int64_t(1)));
  // Conversions are looser than equality: AsInt takes a long and cuts 2.9 to 2, while a string
  // yields the caller's fallback, here -1.
  EXPECT_EQ(Value(std::int64_t(5)).AsInt(), 5);
  EXPECT_EQ(Value(2.9f).AsInt(), 2);
  EXPECT_EQ(Value("x").AsInt(-1), -1);
  EXPECT_DOUBLE_EQ(Value(3).AsDouble(), 3.0);
}

TEST(ValueTest, HostileNestingDecodesAsNullPastTheDepthLimit) {
  roomproto::Value root;
  roomproto::Value* cur = &root;
  // Each step puts a list inside the last one, so the integer set afterwards lies under 60 lists.
  for (int i = 0; i < 60; ++i) cur = cur->mutable_list()->add_items();
  cur->set_i(1);
  Value v = FromProto(root);
  int depth = 0;
  const Value* at = &v;
  // Follows the first items down to something that is not a list or is empty. Had everything been
  // decoded, depth would reach 60 at the integer; a smaller count shows the cut.
  while (at->type() == ValueType::List && !at->AsList().empty()) {
    at = &at->AsList()[0];
    ++depth;
  }
  EXPECT_LT(depth, 60);
  EXPECT_TRUE(at->IsNull() || at->type() == ValueType::List);
}

TEST(ValueTest, ToStringIsReadable) {
  EXPECT_EQ(Value(ValueList{Value(1), Value("a")}).ToString(), "[1, \"a\"]");
  EXPECT_EQ(Value().ToString(), "null");
}

}  // namespace
}  // namespace roomnet
