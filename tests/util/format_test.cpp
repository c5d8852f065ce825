// The output buffer's conversions against the C library's printf, and the
// buffer's own behaviour: bytes that outgrow it, the order of a flush.
#include "util/format.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/report_capture.h"
#include "support/temp_dir.h"

namespace dupsift::testing {
namespace {

// What the actions write through a buffer of `capacity` bytes.
std::string written(const std::function<void(OutputBuffer&)>& action,
                    size_t capacity = OutputBuffer::kDefaultCapacity) {
  ReportCapture capture;
  {
    // The inner scope ends the buffer first: its destructor passes on the bytes still held, which
    // text() would otherwise miss.
    OutputBuffer out(capture.file(), capacity);
    action(out);
  }
  return capture.text();
}

// Parameter 1 is the format and the values start at 2, so the compiler can check literal formats
// against their arguments.
std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char* format, ...) {
  // vsnprintf cuts what does not fit. The longest text here is the largest double at precision 3:
  // 309 digits, the point and 3 decimals, 313 characters.
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

const char* flag_of(Fill fill) {
  switch (fill) {
    case Fill::kLeft:
      return "-";
    case Fill::kZeros:
      return "0";
    default:
      return "";
  }
}

constexpr Fill kFills[] = {Fill::kRight, Fill::kLeft, Fill::kZeros};

// The fill decides where the sign goes: -7 in width 4 is two spaces and -7, -7 and two spaces, or
// -007. A number wider than its field is written whole.
TEST(OutputBufferTest, DecimalsAsPrintfWritesThem) {
  // INT64_MIN has no positive counterpart in int64_t, so negating it before taking its digits
  // would overflow.
  const int64_t values[] = {0,
                            1,
                            -1,
                            7,
                            -7,
                            42,
                            -42,
                            99,
                            100,
                            1234567,
                            -1234567,
                            12345678,
                            std::numeric_limits<int32_t>::max(),
                            std::numeric_limits<int32_t>::min(),
                            int64_t{11} * 1000 * 1000 * 1000,
                            int64_t{-11} * 1000 * 1000 * 1000,
                            std::numeric_limits<int64_t>::max(),
                            std::numeric_limits<int64_t>::min()};
  const int widths[] = {0, 1, 2, 3, 4, 7, 12, 25, 44, 45, 70};
  for (int64_t value : values) {
    for (int width : widths) {
      for (Fill fill : kFills) {
        std::string format = std::string("%") + flag_of(fill) + "*" PRId64;
        std::string expected = printed(format.c_str(), width, value);
        EXPECT_EQ(written([&](OutputBuffer& out) { out.append_decimal(value, width, fill); }),
                  expected)
            << format << " width " << width << " value " << value;
        // Within the int range %d must give the same text, so append_decimal can stand for either
        // conversion. Outside it the cast would change the value.
        if (value >= std::numeric_limits<int32_t>::min() &&
            value <= std::numeric_limits<int32_t>::max()) {
          std::string int_format = std::string("%") + flag_of(fill) + "*d";
          EXPECT_EQ(printed(int_format.c_str(), width, static_cast<int>(value)), expected);
        }
      }
    }
  }
}

TEST(OutputBufferTest, TextAsPrintfWritesIt) {
  const char* texts[] = {"", "A", "README.TXT", "ABCDEFGH.ZIP", "A_NAME_OF_20_LETTERS"};
  const int widths[] = {0, 3, 12, 20, 30};
  // A negative precision counts as none given, 0 writes no characters, and a positive one cuts:
  // README.TXT at width 12 and precision 5 is 7 spaces and READM.
  const int precisions[] = {-1, 0, 5, 12};
  for (const char* text : texts) {
    for (int width : widths) {
      for (int precision : precisions) {
        // Zero fill is left out because C leaves the 0 flag undefined for %s, so printf gives
        // nothing to compare with.
        for (Fill fill : {Fill::kRight, Fill::kLeft}) {
          std::string format = std::string("%") + flag_of(fill) + "*.*s";
          EXPECT_EQ(
              written([&](OutputBuffer& out) { out.append_text(text, width, fill, precision); }),
              printed(format.c_str(), width, precision, text))
              << format << " width " << width << " precision " << precision << " '" << text << "'";
        }
      }
    }
  }
  EXPECT_EQ(written([](OutputBuffer& out) {
              out.append('+');
              out.append(" [DESC: ");
              out.append('x');
            }),
            "+ [DESC: x");
}

// Compares every width, fill and precision the reports could use for each
// value; returns the number of values that differ, naming the first few.
int fixed_mismatches(const std::vector<double>& values, const std::vector<int>& precisions) {
  const int widths[] = {0, 1, 3, 6, 9};
  int mismatches = 0;
  // One capture serves all conversions, as written() makes a new one for each call. The bar after
  // each number keeps its padding from passing for that of its neighbour.
  std::string ours = written([&](OutputBuffer& out) {
    for (double value : values) {
      for (int precision : precisions) {
        for (int width : widths) {
          for (Fill fill : kFills) {
            out.append_fixed(value, precision, width, fill);
            out.append('|');
          }
        }
      }
    }
  });
  std::string theirs;
  for (double value : values) {
    for (int precision : precisions) {
      for (int width : widths) {
        for (Fill fill : kFills) {
          std::string format = std::string("%") + flag_of(fill) + "*.*lf|";
          theirs += printed(format.c_str(), width, precision, value);
        }
      }
    }
  }
  if (ours == theirs) return 0;
  // Find the values that differ, one at a time.
  for (double value : values) {
    for (int precision : precisions) {
      std::string mine = written([&](OutputBuffer& out) { out.append_fixed(value, precision); });
      std::string libc = printed("%.*f", precision, value);
      // Counts pairs of value and precision; the first five are reported and the rest only
      // counted.
      if (mine != libc && ++mismatches <= 5) {
        // %a shows the exact value, which tells neighbouring doubles apart where rounded decimals
        // look the same.
        ADD_FAILURE() << printed("%a", value) << " precision " << precision << ": " << mine
                      << " against " << libc;
      }
    }
  }
  // The digits agree without padding, so width or fill is at fault. The 1 returned makes callers
  // that expect 0 fail too.
  if (mismatches == 0) ADD_FAILURE() << "the padding differs";
  return mismatches == 0 ? 1 : mismatches;
}

// 0.5, 1.5 and 2.5 are exact in binary and so true ties at precision 0; 0.005 and 0.015 are stored
// slightly off and round by the side they lie on. 0.49999999999999994 is the double just below
// 0.5: adding 0.5 gives 1.0, so rounding by adding and truncating would print 1, not 0.
TEST(OutputBufferTest, FixedPointAtEveryRoundingEdge) {
  std::vector<double> values = {0.0,
                                -0.0,
                                0.005,
                                0.015,
                                0.5,
                                1.5,
                                2.5,
                                -2.5,
                                0.49999999999999994,
                                99.5,
                                99.995,
                                99.994999999999,
                                99.99500000001,
                                100.0,
                                -100.0,
                                1e20,
                                123456789012345.678,
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN()};
  // Every x.xx5 and x.5 from 0 to 100, and the doubles on either side.
  for (int k = 0; k <= 20000; ++k) {
    for (double edge : {k / 200.0, (k + 0.5) / 100.0, k + 0.5}) {
      values.push_back(edge);
      values.push_back(std::nextafter(edge, 0.0));
      values.push_back(std::nextafter(edge, 1000.0));
    }
  }
  EXPECT_EQ(fixed_mismatches(values, {0, 1, 2, 3}), 0);
}

TEST(OutputBufferTest, FixedPointOfEveryPercentage) {
  // The percentages as the contents analysis computes them: count over
  // members times 100.
  std::vector<double> values;
  for (int members = 1; members <= 400; ++members) {
    for (int count = 0; count <= members; ++count) {
      // Dividing first matters, since the other order can round to another double. 1 of 8 gives
      // exactly 12.5, a tie at precision 0.
      values.push_back(static_cast<double>(count) / static_cast<double>(members) * 100.0);
    }
  }
  // The constant seed repeats the same draws on each run, so a mismatch can be reproduced.
  std::mt19937_64 random(18);
  std::uniform_real_distribution<double> percent(0.0, 100.0);
  for (int k = 0; k < 20000; ++k) values.push_back(percent(random));
  EXPECT_EQ(fixed_mismatches(values, {0, 2}), 0);
}

TEST(OutputBufferTest, BytesBeyondTheCapacityKeepTheirOrder) {
  auto lines = [](OutputBuffer& out) {
    // Each number fits its field, at most 48853 in 7 and 74 in 3, so all lines are equally long;
    // the size check below relies on it.
    for (int k = 0; k < 50; ++k) {
      out.append("  Source : ");
      out.append_text("A.ZIP", 12, Fill::kLeft);
      out.append(" | ");
      out.append_decimal(k * 997, 7);
      out.append(" | ");
      out.append_fixed(k * 1.5, 0, 3);
      out.append_text("", 40);  // a pad wider than the smallest buffer
      out.append("a text longer than the buffer of seven bytes");
      out.append('\n');
    }
  };
  std::string whole = written(lines);
  // A single text can exceed 7 bytes, so what is already held must go out before the longer text
  // does.
  EXPECT_EQ(written(lines, 7), whole);
  EXPECT_EQ(written(lines, 1), whole);
  // That is 124 bytes a line and 6200 in all. It catches bytes lost alike at each capacity, which
  // comparing the runs would miss.
  EXPECT_EQ(whole.size(), 50u * (11 + 12 + 3 + 7 + 3 + 3 + 40 + 44 + 1));
}

TEST(OutputBufferTest, NothingReachesTheStreamBeforeAFlush) {
  std::string text = written([](OutputBuffer& out) {
    out.append("first ");
    // Brings the first text to the stream ahead of the direct write. Without a flush, as in the
    // second case, buffered bytes come after it.
    out.flush();
    std::fputs("second ", out.stream());
    out.append("third");
  });
  EXPECT_EQ(text, "first second third");
  std::string held = written([](OutputBuffer& out) {
    out.append("held ");
    std::fputs("direct ", out.stream());
  });
  EXPECT_EQ(held, "direct held ");
}

TEST(OutputBufferTest, AShortWriteIsRemembered) {
  TempDir dir;
  dir.write_file("read-only", "");
  // Opening for reading succeeds but writing then fails, which gives a write error on demand. The
  // file has to exist first.
  std::FILE* stream = std::fopen((dir.path() + "/read-only").c_str(), "r");
  ASSERT_NE(stream, nullptr);
  {
    OutputBuffer out(stream, 16);
    out.append("fits");
    // Only 4 of the 16 bytes are used, so nothing has been written that could fail.
    EXPECT_FALSE(out.failed());
    out.flush();
    EXPECT_TRUE(out.failed());
  }
  // Closed only once the buffer is gone, since its destructor can still use the stream.
  std::fclose(stream);
}

// A buffer without a stream keeps every byte, growing from any capacity,
// and hands them on as one block after what the stream's buffer holds.
TEST(OutputBufferTest, ABufferWithoutAStreamKeepsItsBytesForOneBlock) {
  auto lines = [](OutputBuffer& out) {
    for (int k = 0; k < 300; ++k) {
      out.append("\nArchive: ");
      out.append_text("NAME.ZIP", 12, Fill::kLeft);
      out.append_decimal(k * 31, 7);
      out.append_date_time(platform::DateTime{1994, k % 13, 1, 2, 3, 4});
      out.append_text("", 90);  // wider than the smallest buffers
      out.append('\n');
    }
  };
  std::string whole = written(lines);
  // One run is at least 36000 bytes, 300 times 120 without the date, so the small capacities must
  // grow many times over.
  for (size_t capacity : {size_t{1}, size_t{7}, size_t{64}, OutputBuffer::kDefaultCapacity}) {
    SCOPED_TRACE(capacity);
    OutputBuffer piece(nullptr, capacity);
    lines(piece);
    piece.flush();  // no stream: the bytes stay
    EXPECT_EQ(whole, piece.bytes());
    std::string text = written([&](OutputBuffer& out) {
      out.append("before ");
      out.write_block(piece.bytes());
      out.append(" after");
    });
    EXPECT_EQ("before " + whole + " after", text);
    piece.clear();
    EXPECT_EQ("", piece.bytes());
    piece.append("again");
    EXPECT_EQ("again", piece.bytes());
  }
}

}  // namespace
}  // namespace dupsift::testing
