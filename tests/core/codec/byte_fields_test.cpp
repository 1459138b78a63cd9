// label: foundation
#include "core/codec/byte_fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// Reports true only for a Failure<SessionCryptoError> carrying malformedEnvelope. No exception, or
// another error of that type, gives false; other exception types propagate.
bool readFails(const std::function<void()>& read) {
  try {
    read();
  } catch (const Failure<SessionCryptoError>& failure) {
    return failure.error() == SessionCryptoError::malformedEnvelope;
  }
  return false;
}

TEST(ByteFieldsReader, BoundsAreCheckedWithoutOverflow) {
  const Bytes bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const auto c = static_cast<std::int64_t>(bytes.size());
  EXPECT_EQ(readBigEndianUInt16(bytes, c - 2), 0x090A);
  struct Case {
    int width;
    std::int64_t offset;
  };
  // Each row reaches past the ten bytes, starts before them, or sits so near the int64 limits that
  // adding the width would overflow. An 8-byte read at 3 needs index 10, which does not exist.
  const Case failing[] = {
      {2, c - 1}, {2, -1}, {2, c}, {4, c - 3}, {8, c - 7}, {8, 3},
      {2, std::numeric_limits<std::int64_t>::max() - 1}, {8, std::numeric_limits<std::int64_t>::max()},
      {4, std::numeric_limits<std::int64_t>::min()},
  };
  for (const Case& f : failing) {
    EXPECT_TRUE(readFails([&] {
      if (f.width == 2) readBigEndianUInt16(bytes, f.offset);
      if (f.width == 4) readBigEndianUInt32(bytes, f.offset);
      if (f.width == 8) readBigEndianUInt64(bytes, f.offset);
    })) << f.width << " at " << f.offset;
  }
  // An empty view refuses every offset, 0 included.
  for (std::int64_t offset : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1}}) {
    EXPECT_TRUE(readFails([&] { readBigEndianUInt16(ByteView{}, offset); }));
    EXPECT_TRUE(readFails([&] { readBigEndianUInt64(ByteView{}, offset); }));
  }
}

TEST(ByteFieldsReader, ReadsMostSignificantFirstAndRoundTripsTheAppender) {
  const Bytes expected{0, 0, 0, 0, 0, 0, 1, 2};
  // 258 is 0x0102, so big-endian order puts 1 and 2 in the last two of eight bytes.
  EXPECT_EQ(readBigEndianUInt64(expected, 0), 258u);
  Bytes written;
  appendBigEndian(written, std::uint64_t{258});
  EXPECT_EQ(written, expected);
  appendBigEndian(written, std::uint16_t{0xBEEF});
  appendBigEndian(written, std::uint32_t{0xDEADBEEF});
  // After the eight-byte value, the 16-bit field starts at 8 and the 32-bit one at 10.
  EXPECT_EQ(readBigEndianUInt16(written, 8), 0xBEEF);
  EXPECT_EQ(readBigEndianUInt32(written, 10), 0xDEADBEEFu);
}

TEST(ByteFieldsReader, OffsetsCountFromTheSlicesOwnFirstByte) {
  Bytes datagram(44);
  for (std::size_t i = 0; i < datagram.size(); ++i) datagram[i] = static_cast<std::uint8_t>(i);
  // The suffix holds the last 16 of 44 bytes, values 28 to 43, so slice offset 0 reads 28 and 29.
  ByteView tag = dataSuffix(datagram, 16);
  EXPECT_EQ(readBigEndianUInt16(tag, 0), 28 << 8 | 29);
}

TEST(ByteFieldsFloats, BitPatternsSurviveIncludingNaNPayloads) {
  const std::uint32_t singleNaN = 0x7FC01234;
  const std::uint64_t doubleNaN = 0xFFF0000000000123ull;
  Bytes bytes;
  appendBigEndian(bytes, std::bit_cast<float>(singleNaN));
  appendBigEndian(bytes, std::bit_cast<double>(doubleNaN));
  appendBigEndian(bytes, -0.0);
  // The float takes bytes 0–3 and the double 4–11, so negative zero starts at 12. Comparing bit
  // patterns catches a lost NaN payload or sign.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(readBigEndianFloat32(bytes, 0)), singleNaN);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(readBigEndianFloat64(bytes, 4)), doubleNaN);
  EXPECT_TRUE(std::signbit(readBigEndianFloat64(bytes, 12)));
}

TEST(ByteFieldsSlices, ShortInputGivesShorterSlices) {
  const Bytes five{1, 2, 3, 4, 5};
  const Bytes eight(8, 7);
  const Bytes ten(10, 9);
  // Asking for more bytes than exist yields the whole input, not an error.
  EXPECT_EQ(byteSliceData(dataPrefix(five, 8)), five);
  EXPECT_TRUE(dataDropFirst(eight, 8).empty());
  EXPECT_EQ(byteSliceData(dataSuffix(ten, 16)), ten);
  EXPECT_EQ(byteSliceData(dataDropFirst(five, 2)), (Bytes{3, 4, 5}));
}

TEST(ByteFieldsLabels, LabelBytesAreRawUtf8) {
  EXPECT_EQ(utf8Data("é-x"), (Bytes{0xC3, 0xA9, '-', 'x'}));
  EXPECT_TRUE(utf8Data("").empty());
}

}  // namespace
}  // namespace quorvex
