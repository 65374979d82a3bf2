// Number formatting and reading: the 12-significant-digit rule and its ties.
#include "base/numbers.h"

#include <gtest/gtest.h>

namespace {

struct FormatCase {
  double v;
  int width, decimals;
  const char* want;
};

// Ties go away from zero, so 2.5 gives 3 and -2.5 gives -3. The value counts as its 12 significant
// digits: 9.949999999999832 becomes 9.95000000000 at that length, which then rounds to 10.0 at one
// decimal. The width is a minimum that pads on the left, and 0 asks for no padding.
TEST(FormatReal, RoundsLikeTwelveDigitReals) {
  const FormatCase cases[] = {
      {9.95, 3, 1, "10.0"},  // the double below 9.95 still rounds up
      {9.94, 3, 1, "9.9"},
      {0.125, 0, 2, "0.13"},
      {-2.5, 0, 0, "-3"},
      {2.5, 0, 0, "3"},
      {802.945, 10, 2, "    802.95"},  // interest tie of the 10 % / 30-year loan
      {571.635, 10, 2, "    571.64"},
      {877.5716, 0, 2, "877.57"},
      {9.949999999999832, 3, 1, "10.0"},  // 9.95 reached by adding 0.01 995 times
      {0, 10, 2, "      0.00"},
      {-0.001, 0, 2, "0.00"},      // a value that rounds to zero has no sign
      {123456.0, 3, 0, "123456"},  // never cut
      {99.995, 0, 2, "100.00"},
      {1e15, 0, 2, "1000000000000000.00"},
      {0.0004, 0, 3, "0.000"},
      {0.0005, 0, 3, "0.001"},
      {7.5, 3, 1, "7.5"},
      {1234567.89012, 0, 5, "1234567.89012"},    // the 12th significant digit is kept
      {1234567890.1249, 0, 2, "1234567890.12"},  // a 13th does not round the cents up
  };
  for (const auto& c : cases)
    EXPECT_EQ(num::format_real(c.v, c.width, c.decimals), c.want) << c.v << " " << c.decimals;
}

// The step 997 shares no factor with 100, so the run passes through all hundred cent endings while
// testing only about ten thousand values.
TEST(FormatReal, HalfCentTiesOverManySteps) {
  // k + 0.005 for every cent value up to 100000 must round up, as decimals do.
  for (int cents = 0; cents < 10000000; cents += 997) {
    // Most of these sums have no exact double and may lie just under the tie, where plain binary
    // rounding would go down.
    double v = cents / 100.0 + 0.005;
    // The expected text comes from whole numbers alone, so no floating-point error can enter it:
    // cents = 997 gives v = 9.975 and "9.98". The extra "0" keeps one-digit cents at two places,
    // as in "0.01" for cents = 0.
    std::string want = std::to_string((cents + 1) / 100) + "." +
                       (((cents + 1) % 100) < 10 ? "0" : "") + std::to_string((cents + 1) % 100);
    ASSERT_EQ(num::format_real(v, 0, 2), want) << v;
  }
}

TEST(FormatInt, RightAlignedNeverCut) {
  EXPECT_EQ(num::format_int(42, 5), "   42");
  EXPECT_EQ(num::format_int(-42, 2), "-42");
}

// The whole text must be a number, so a leading blank or a trailing letter refuses it. Size is
// treated unevenly: 1e999 is too large for a double and is refused, while 1e-400 is too small and
// is accepted as 0. The two long texts check the same pair of rules without an exponent.
TEST(ReadReal, AcceptsOnlyWholeNumbers) {
  struct Case {
    const char* text;
    bool ok;
    double v;
  };
  const Case cases[] = {
      {"100000.00", true, 100000.0},
      {".", true, 0},
      {".5", true, 0.5},
      {"5.", true, 5},
      {"-3", true, -3},
      {"+3", true, 3},
      {"1e3", true, 1000},
      {"2.5E-1", true, 0.25},
      {"1.2.3", false, 0},
      {"12a", false, 0},
      {" 12", false, 0},
      {"+", false, 0},
      {"1e", false, 0},
      {"1e999", false, 0},
      {"$5", false, 0},
      {"1e-400", true, 0},
      {"-0.000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000000000000000000000000000000000000000000000000000000000000000000000000001",
       true, 0},
      {"10000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000",
       false, 0},
  };
  for (const auto& c : cases) {
    // No case yields -77, so finding it afterwards shows that a refused text left the caller's
    // variable alone.
    double v = -77;
    EXPECT_EQ(num::read_real(c.text, v), c.ok) << c.text;
    EXPECT_DOUBLE_EQ(v, c.ok ? c.v : -77) << c.text;
  }
  // Empty text counts as success but stores nothing, so the caller keeps the number it had.
  double kept = 12.5;
  EXPECT_TRUE(num::read_real("", kept));
  EXPECT_EQ(kept, 12.5);
}

TEST(ReadInt, SixteenBits) {
  int v = 0;
  EXPECT_TRUE(num::read_int("32767", v));
  EXPECT_EQ(v, 32767);
  EXPECT_TRUE(num::read_int("-32768", v));
  EXPECT_EQ(v, -32768);
  EXPECT_FALSE(num::read_int("32768", v));
  EXPECT_FALSE(num::read_int("1.0", v));
  EXPECT_FALSE(num::read_int("-", v));
  EXPECT_FALSE(num::read_int("7 ", v));
}

// Rounding a number must agree with formatting it, so these two values repeat ties from the format
// table above.
TEST(RoundTo, FormatsAndReadsBack) {
  EXPECT_DOUBLE_EQ(num::round_to(802.945, 2), 802.95);
  EXPECT_DOUBLE_EQ(num::round_to(9.949999999999832, 1), 10.0);
}

}  // namespace
