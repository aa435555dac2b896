/*
 * Checks request signing against one fixed key and a fixed clock value, so no case depends on the
 * real time. ComputeSign is pinned to a known digest first, then used to build the queries whose
 * verdicts VerifySignature must return.
 */
#include "services/words/request_signature.h"

#include <gtest/gtest.h>

namespace ferrox::words {
namespace {

const SignSettings kSettings{"app42", "0123456789abcdefABCDEF0123456789"};

TEST(RequestSignature, SignIsLowerCaseMd5OfTheSignedText) {
  // md5("appid=app42&ts=1000&0123456789abcdefABCDEF0123456789")
  EXPECT_EQ(ComputeSign("app42", "1000", kSettings.key), "314a276adc4cb8434d36790fba8c82ca");
  EXPECT_NE(ComputeSign("a", "1", "k"), ComputeSign("a", "2", "k"));
}

TEST(RequestSignature, VerifiesAppIdWindowAndSign) {
  const int64_t now = 1'700'000'000;
  auto query = [](std::string appid, std::string ts, std::string sign) {
    return FormFields{{"appid", appid}, {"ts", ts}, {"sign", sign}};
  };
  // Signs whatever timestamp it is given, so a window case can fail on time alone: now - 301
  // carries a matching signature and is still kStale.
  auto signedAt = [&](int64_t ts) {
    return query("app42", std::to_string(ts), ComputeSign("app42", std::to_string(ts), kSettings.key));
  };
  struct Case {
    const char* name;
    FormFields q;
    SignVerdict verdict;
  };
  std::string upper = ComputeSign("app42", std::to_string(now), kSettings.key);
  for (auto& ch : upper) ch = static_cast<char>(toupper(ch));
  // Several rows break two rules at once and so fix the order of the checks: "app43" and "12a"
  // both carry the bad sign "x" yet report the app id and the timestamp, and a missing sign
  // outranks the old ts of 1.
  const Case cases[] = {
      {"good", signedAt(now), SignVerdict::kOk},
      {"edge of window", signedAt(now - 300), SignVerdict::kOk},
      {"too old", signedAt(now - 301), SignVerdict::kStale},
      {"too new", signedAt(now + 301), SignVerdict::kStale},
      {"upper-case sign", query("app42", std::to_string(now), upper), SignVerdict::kBadSignature},
      {"other key", query("app42", std::to_string(now), ComputeSign("app42", std::to_string(now), "x")),
       SignVerdict::kBadSignature},
      {"wrong appid", query("app43", std::to_string(now), "x"), SignVerdict::kWrongAppId},
      {"non-numeric ts", query("app42", "12a", "x"), SignVerdict::kStale},
      {"missing sign", FormFields{{"appid", "app42"}, {"ts", "1"}}, SignVerdict::kMissing},
  };
  for (const auto& c : cases) EXPECT_EQ(VerifySignature(c.q, kSettings, now), c.verdict) << c.name;
}

TEST(RequestSignature, KeyForm) {
  EXPECT_TRUE(IsWellFormedSignKey(kSettings.key));
  EXPECT_FALSE(IsWellFormedSignKey("short"));
  // Still 32 characters long, so the final '-' is what fails it, not the length.
  EXPECT_FALSE(IsWellFormedSignKey("0123456789abcdefABCDEF012345678-"));
}

}  // namespace
}  // namespace ferrox::words
