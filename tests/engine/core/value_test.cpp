/*
 * Checks a variant value type: its text forms, number conversions, equality and sharing. Reads of
 * the wrong type give a default instead of failing, and equality looks at the type as well as the
 * content. Copying a value shares its array or referenced object instead of duplicating it.
 */
#include "engine/core/value.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace engine {
namespace {

struct TextCase {
  Value v;
  const char* text;
};

TEST(ValueTest, TextForms) {
  // Vectors and colours print with fixed decimals, two and three places; a plain number prints
  // without trailing zeros, so 3.0 gives 3. An empty value prints as nothing, also inside an
  // array.
  const TextCase cases[] = {
      {Value(), ""},
      {Value(true), "True"},
      {Value(false), "False"},
      {Value(-7), "-7"},
      {Value(std::int64_t{1} << 40), "1099511627776"},
      {Value(1.5f), "1.5"},
      {Value(0.1f), "0.1"},
      {Value(3.0f), "3"},
      {Value(2.25), "2.25"},
      {Value("héllo"), "héllo"},
      {Value(Vec3{1, 2.5f, -3}), "(1.00, 2.50, -3.00)"},
      {Value(Vec2{0.5f, 1}), "(0.50, 1.00)"},
      {Value(Color{1, 0, 0, 1}), "RGBA(1.000, 0.000, 0.000, 1.000)"},
      {Value(Bytes{1, 2, 3}), "bytes[3]"},
      {Value(Value::Array{Value(1), Value("a"), Value()}), "[1, a, ]"},
      {Value(Value::Map{{"k", Value(2)}}), "{k: 2}"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.v.ToString(), c.text) << ValueTypeName(c.v.type());
}

TEST(ValueTest, NumbersConvertOtherTypesFallBack) {
  // Conversion cuts the fraction off and does not round: 2.9 becomes 2.
  EXPECT_EQ(Value(2.9f).AsInt(), 2);
  EXPECT_FLOAT_EQ(Value(3).AsFloat(), 3.0f);
  EXPECT_EQ(Value(std::int64_t{5}).AsInt(), 5);
  EXPECT_EQ(Value("12").AsInt(-1), -1) << "strings are not parsed";
  EXPECT_TRUE(Value(1).AsBool());
  EXPECT_EQ(Value(5).AsString(), "");
  EXPECT_TRUE(Value(5).AsArray().empty());
  EXPECT_EQ(Value().AsObject().Get(), nullptr);
}

TEST(ValueTest, EqualityIsByTypeAndContent) {
  EXPECT_EQ(Value(1), Value(1));
  EXPECT_NE(Value(1), Value(std::int64_t{1}));
  EXPECT_NE(Value(1), Value(1.0f));
  EXPECT_EQ(Value(Value::Array{Value(1), Value("x")}), Value(Value::Array{Value(1), Value("x")}));
  EXPECT_NE(Value(Value::Array{Value(1)}), Value(Value::Array{Value(2)}));
  EXPECT_EQ(Value(Bytes{1, 2}), Value(Bytes{1, 2}));
  EXPECT_EQ(Value(), Value(nullptr));
}

struct Response {
  int code = 0;
};
struct Other {};

TEST(ValueTest, SharedReferenceKeepsTypeAndIdentity) {
  auto r = std::make_shared<Response>();
  r->code = 7;
  Value v = Value::FromShared(r);
  Value copy = v;
  EXPECT_EQ(copy.type(), ValueType::Ref);
  EXPECT_EQ(copy.AsShared<Response>(), r);
  EXPECT_EQ(copy.AsShared<Response>()->code, 7);
  // Asking for a type other than the stored one gives null and no cast.
  EXPECT_EQ(copy.AsShared<Other>(), nullptr);
  EXPECT_EQ(v, copy);
  EXPECT_NE(v, Value::FromShared(std::make_shared<Response>()));
  // A null pointer does not become a reference; it gives the empty value.
  EXPECT_TRUE(Value::FromShared(std::shared_ptr<Response>()).IsNone());
}

TEST(ValueTest, CopiesShareContainers) {
  Value a(Value::Array(1000, Value(1)));
  Value b = a;
  EXPECT_EQ(&a.AsArray(), &b.AsArray());
}

}  // namespace
}  // namespace engine
