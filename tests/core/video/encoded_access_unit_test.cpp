// label: media-packets
// The QVAU container: its exact bytes, its content rules and bounds, and
// the order in which a broken container is refused.
#include "core/video/encoded_access_unit.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <variant>

#include "core/codec/session_crypto_error.h"
#include "platform/failure.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// Which failure an action raised: none, an access-unit error, or the
// reader's malformed envelope.
using Outcome = std::variant<std::monostate, AccessUnitError, SessionCryptoError>;

// Runs an action and returns the error of whichever of the two failure types it threw, or
// monostate when it returns. Any other exception passes through to the test.
Outcome outcomeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure<AccessUnitError>& failure) {
    return failure.error();
  } catch (const Failure<SessionCryptoError>& failure) {
    return failure.error();
  }
  return std::monostate{};
}

// Builds a unit in field order: codec, key-frame flag, parameter sets, sample.
EncodedAccessUnit unit(VideoCodec codec, bool isKeyFrame, std::vector<Bytes> sets, Bytes sample) {
  return EncodedAccessUnit{codec, isKeyFrame, std::move(sets), std::move(sample)};
}

// The container holds four magic bytes, a version byte of 1, a codec byte (0 for HEVC here), a
// key-frame byte and a set count byte. Then come each set and the sample, each behind a four-byte
// big-endian length. Twelve bytes of header and sample length plus one sample byte make 13.
TEST(EncodedAccessUnitContainer, SmallestUnitWritesThirteenBytes) {
  const EncodedAccessUnit smallest = unit(VideoCodec::hevc, false, {}, {0x5A});
  const Bytes expected{'Q', 'V', 'A', 'U', 1, 0, 0, 0, 0, 0, 0, 1, 0x5A};
  EXPECT_EQ(smallest.serialized(), expected);
  EXPECT_EQ(EncodedAccessUnit::fromSerialized(expected), smallest);
}

TEST(EncodedAccessUnitContainer, KeyFramesRoundTripWithTheirParameterSets) {
  const EncodedAccessUnit h264 = unit(VideoCodec::h264, true, {{0x67, 1, 2}, {0x68, 3}}, {0, 0, 0, 2, 0x65, 9});
  const Bytes bytes = h264.serialized();
  // For this H.264 key frame the codec byte is 1, the key byte 1 and the count 2. The sets follow
  // with lengths 3 and 2, then the sample with length 6.
  const Bytes expected{'Q', 'V', 'A', 'U', 1, 1, 1, 2, 0, 0, 0, 3, 0x67, 1, 2, 0, 0, 0, 2, 0x68, 3,
                       0, 0, 0, 6, 0,   0,   0,   2, 0x65, 9};
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(EncodedAccessUnit::fromSerialized(bytes), h264);

  // An HEVC key frame carries three sets and round-trips the same way.
  const EncodedAccessUnit hevc = unit(VideoCodec::hevc, true, {{0x40}, {0x42}, {0x44}}, {1, 2, 3});
  EXPECT_EQ(EncodedAccessUnit::fromSerialized(hevc.serialized()), hevc);
}

// A key frame needs exactly two sets for H.264 and three for HEVC; a non-key frame needs none.
// Each set must be non-empty and at most 1,048,576 bytes, and the sample non-empty and at most
// 33,554,432 bytes. The set count is checked first, so nine sets give tooManyParameterSets even
// where other rules would also fail. Set rules come before sample rules.
TEST(EncodedAccessUnitRules, CheckCountsSetsAndSampleInOrder) {
  using enum AccessUnitError;
  const Bytes set{1};
  const struct {
    const char* name;
    EncodedAccessUnit unit;
    std::optional<AccessUnitError> expected;
  } cases[] = {
      {"HEVC key frame, three sets", unit(VideoCodec::hevc, true, {set, set, set}, {1}), std::nullopt},
      {"HEVC key frame, two sets", unit(VideoCodec::hevc, true, {set, set}, {1}), invalidParameterSets},
      {"H.264 key frame, two sets", unit(VideoCodec::h264, true, {set, set}, {1}), std::nullopt},
      {"H.264 key frame, three sets", unit(VideoCodec::h264, true, {set, set, set}, {1}), invalidParameterSets},
      {"non-key frame carrying a set", unit(VideoCodec::h264, false, {set}, {1}), invalidParameterSets},
      {"nine sets before their count", unit(VideoCodec::hevc, false, std::vector<Bytes>(9, set), {}),
       tooManyParameterSets},
      {"empty set", unit(VideoCodec::h264, true, {set, {}}, {1}), invalidParameterSets},
      {"largest set", unit(VideoCodec::h264, true, {set, Bytes(1048576, 7)}, {1}), std::nullopt},
      {"set one byte too large", unit(VideoCodec::h264, true, {Bytes(1048577, 7), set}, {1}), invalidParameterSets},
      {"set rules before the sample", unit(VideoCodec::h264, true, {{}, set}, {}), invalidParameterSets},
      {"empty sample", unit(VideoCodec::hevc, false, {}, {}), emptySampleData},
      {"largest sample", unit(VideoCodec::hevc, false, {}, Bytes(33554432, 1)), std::nullopt},
      {"sample one byte too large", unit(VideoCodec::hevc, false, {}, Bytes(33554433, 1)), payloadTooLarge},
  };
  // serialized fails exactly as validate does, and each unit that passes must read back equal.
  for (const auto& c : cases) {
    const Outcome expected = c.expected ? Outcome(*c.expected) : Outcome(std::monostate{});
    EXPECT_EQ(outcomeOf([&] { c.unit.validate(); }), expected) << c.name;
    EXPECT_EQ(outcomeOf([&] { c.unit.serialized(); }), expected) << c.name;
    if (!c.expected) {
      EXPECT_EQ(EncodedAccessUnit::fromSerialized(c.unit.serialized()), c.unit) << c.name;
    }
  }
}

// Wraps a literal byte list as a container.
Bytes container(std::initializer_list<std::uint8_t> bytes) { return Bytes(bytes); }

// Parsing refuses under 12 bytes or wrong magic as malformed, version 2 as unsupportedVersion,
// codec byte 2 as malformed, and a count of 9 before reading any set. Lengths that run past the
// end, even near 2^32, as well as trailing bytes or a short sample, are malformed. When the buffer
// ends before a needed length field, the reader's own malformedEnvelope escapes instead of an
// access-unit error.
TEST(EncodedAccessUnitParsing, RefusesBrokenContainersInOrder) {
  using enum AccessUnitError;
  // The smallest valid shape: a non-key HEVC unit with no sets and a two-byte sample.
  const Bytes valid{'Q', 'V', 'A', 'U', 1, 0, 0, 0, 0, 0, 0, 2, 7, 8};
  // Copies the valid container with the byte at one position replaced.
  const auto with = [&](std::size_t at, std::uint8_t value) {
    Bytes b = valid;
    b[at] = value;
    return b;
  };
  Bytes trailing = valid;
  trailing.push_back(0);
  const Bytes shortSample(valid.begin(), valid.end() - 1);
  const struct {
    const char* name;
    Bytes bytes;
    Outcome expected;
  } cases[] = {
      {"valid", valid, std::monostate{}},
      {"11 bytes", Bytes(valid.begin(), valid.begin() + 11), malformed},
      {"wrong magic", with(0, 'X'), malformed},
      {"version 2", with(4, 2), unsupportedVersion},
      {"version before codec", with(4, 2), unsupportedVersion},
      {"codec 2", with(5, 2), malformed},
      {"key byte 7 reads as not a key frame", with(6, 7), std::monostate{}},
      {"count 9 before any set is read", container({'Q', 'V', 'A', 'U', 1, 0, 1, 9, 0, 0, 0, 0}),
       tooManyParameterSets},
      {"one extra byte", trailing, malformed},
      {"sample one byte short", shortSample, malformed},
      {"12 bytes, one set of length 0: no sample length",
       container({'Q', 'V', 'A', 'U', 1, 0, 1, 1, 0, 0, 0, 0}), SessionCryptoError::malformedEnvelope},
      {"12 bytes, two sets: no second length", container({'Q', 'V', 'A', 'U', 1, 0, 1, 2, 0, 0, 0, 0}),
       SessionCryptoError::malformedEnvelope},
      {"set running past the end", container({'Q', 'V', 'A', 'U', 1, 1, 1, 2, 0, 0, 0, 9, 1, 2}), malformed},
      {"set length near 2^32", container({'Q', 'V', 'A', 'U', 1, 1, 1, 2, 0xFF, 0xFF, 0xFF, 0xFF, 1}), malformed},
      {"sample length near 2^32", container({'Q', 'V', 'A', 'U', 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1}),
       malformed},
      {"key byte 7 with sets", container({'Q', 'V', 'A', 'U', 1, 1, 7, 1, 0, 0, 0, 1, 5, 0, 0, 0, 1, 9}),
       invalidParameterSets},
      {"HEVC key frame with two sets",
       container({'Q', 'V', 'A', 'U', 1, 0, 1, 2, 0, 0, 0, 1, 5, 0, 0, 0, 1, 6, 0, 0, 0, 1, 9}),
       invalidParameterSets},
      {"empty sample", container({'Q', 'V', 'A', 'U', 1, 0, 0, 0, 0, 0, 0, 0}), emptySampleData},
  };
  // The content rules are applied to what was parsed, so wrong set counts and empty samples are
  // refused after a structurally complete read.
  for (const auto& c : cases) {
    EXPECT_EQ(outcomeOf([&] { EncodedAccessUnit::fromSerialized(c.bytes); }), c.expected) << c.name;
  }
  // A key byte of 7 parses as a non-key frame. That is why the same byte with a set attached fails
  // the non-key rule above.
  EXPECT_FALSE(EncodedAccessUnit::fromSerialized(with(6, 7)).isKeyFrame);
}

// Parsing from a buffer the caller keeps copies the sets and sample out, so zeroing the buffer
// afterwards leaves the parsed unit intact.
TEST(EncodedAccessUnitParsing, CopiesSetsAndSampleOutOfTheBuffer) {
  Bytes bytes = unit(VideoCodec::h264, true, {{1, 2}, {3}}, {4, 5, 6}).serialized();
  const EncodedAccessUnit parsed = EncodedAccessUnit::fromSerialized(bytes);
  std::fill(bytes.begin(), bytes.end(), 0);
  EXPECT_EQ(parsed, unit(VideoCodec::h264, true, {{1, 2}, {3}}, {4, 5, 6}));
}

// Parsing from a moved-in buffer reuses its storage for the sample, as the unchanged data pointer
// shows. A truncated moved-in buffer is still refused as malformed.
TEST(EncodedAccessUnitParsing, AGivenBufferBecomesTheSampleWithoutACopy) {
  const EncodedAccessUnit original = unit(VideoCodec::h264, true, {{1, 2}, {3}}, Bytes(4096, 0x5A));
  Bytes bytes = original.serialized();
  const std::uint8_t* const storage = bytes.data();
  const EncodedAccessUnit parsed = EncodedAccessUnit::fromSerialized(std::move(bytes));
  EXPECT_EQ(parsed, original);
  EXPECT_EQ(parsed.sampleData.data(), storage);

  Bytes truncated = original.serialized();
  truncated.pop_back();
  EXPECT_EQ(outcomeOf([&] { EncodedAccessUnit::fromSerialized(std::move(truncated)); }),
            Outcome{AccessUnitError::malformed});
}


// fromAnnexB splits the stream at three- or four-byte start codes and moves parameter-set units
// into parameterSets. Slice units go into the sample, each behind a four-byte big-endian length,
// and other units such as SEI are dropped. The zero byte trailing the IDR slice is not kept, so
// that slice has length 3.
TEST(EncodedAccessUnitAnnexB, ParameterSetsApartSlicesLengthPrefixedTheRestLeftOut) {
  // H.264: SPS, PPS, SEI, IDR slice with a trailing zero byte before the next
  // start code, and a 4-byte start code on the second slice.
  const Bytes h264{0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3, 0, 0, 1, 0x06, 9, 0, 0, 1, 0x65, 7, 7, 0,
                   0, 0, 0, 1, 0x41, 8};
  const EncodedAccessUnit avc = EncodedAccessUnit::fromAnnexB(VideoCodec::h264, true, h264);
  EXPECT_EQ(avc.codec, VideoCodec::h264);
  EXPECT_TRUE(avc.isKeyFrame);
  EXPECT_EQ(avc.parameterSets, (std::vector<Bytes>{{0x67, 1, 2}, {0x68, 3}}));
  // The sample holds the IDR slice behind length 3, then the second slice behind length 2.
  EXPECT_EQ(avc.sampleData, (Bytes{0, 0, 0, 3, 0x65, 7, 7, 0, 0, 0, 2, 0x41, 8}));

  // HEVC: VPS/SPS/PPS are types 32–34, slices below 32, SEI (39) left out.
  const Bytes hevc{0, 0, 1, 0x40, 1, 0, 0, 1, 0x42, 1, 0, 0, 1, 0x44, 1, 0, 0, 1, 0x4E, 1, 0, 0, 1, 0x02, 1, 5};
  // The key-frame flag comes from the argument, not from the units. The result is returned without
  // the content rules, since this non-key frame keeps three sets.
  const EncodedAccessUnit hvc = EncodedAccessUnit::fromAnnexB(VideoCodec::hevc, false, hevc);
  EXPECT_FALSE(hvc.isKeyFrame);
  EXPECT_EQ(hvc.parameterSets.size(), 3u);
  // Only the last unit, a slice, remains in the sample, behind length 3.
  EXPECT_EQ(hvc.sampleData, (Bytes{0, 0, 0, 3, 0x02, 1, 5}));

  // Nothing before the first start code counts; no start code gives nothing.
  EXPECT_TRUE(EncodedAccessUnit::fromAnnexB(VideoCodec::h264, false, Bytes{0x65, 1, 2}).sampleData.empty());
  // With no start code at all, or with empty input, the sample comes back empty and no error is
  // raised.
  EXPECT_TRUE(EncodedAccessUnit::fromAnnexB(VideoCodec::h264, false, Bytes{}).sampleData.empty());
}

}  // namespace
}  // namespace quorvex
