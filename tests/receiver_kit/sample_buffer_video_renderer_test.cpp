// label: stream-kit
#include "receiver_kit/sample_buffer_video_renderer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/clock/av_synchronization.h"
#include "core/codec/byte_fields.h"
#include "fixtures/video_fixtures.h"
#include "platform/failure.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using Kind = VideoRendererError::Kind;

// One frame period at 60 frames a second, in nanoseconds: 1,000,000,000 / 60 ≈ 16,666,667.
constexpr std::uint64_t frameInterval = 16'666'667;

// Each fixture is loaded on first use and kept for the rest of the process. Initialising a
// function-local static is thread-safe in C++11.
const std::vector<EncodedAccessUnit>& h264Stream() {
  static const auto units = fixtures::loadVideoFixture("h264_320x320.qvau");
  return units;
}
const std::vector<EncodedAccessUnit>& hevcStream() {
  static const auto units = fixtures::loadVideoFixture("hevc_320x320.qvau");
  return units;
}
// One key frame coded as 320×192 and cropped to 320×180.
const EncodedAccessUnit& croppedH264KeyFrame() {
  static const auto units = fixtures::loadVideoFixture("h264_320x180.qvau");
  // Only the first unit is used, and at() throws if the fixture holds none.
  return units.at(0);
}

// FNV-1a over the visible bytes of every plane: pins the decoded pixels.
std::uint64_t pictureChecksum(const platform::DecodedVideoFrame& frame) {
  // 64-bit FNV-1a offset basis. Each byte is XORed in, then the hash is multiplied by the 64-bit
  // FNV prime.
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const auto& plane : frame.planes()) {
    for (std::int32_t row = 0; row < plane.rows; ++row) {
      // A row starts stride bytes after the previous one. Only rowBytes of it are hashed, so
      // padding at the end of a row never changes the checksum. The product is formed in ptrdiff_t
      // rather than in int32.
      const std::uint8_t* bytes = plane.data + static_cast<std::ptrdiff_t>(row) * plane.stride;
      for (std::int32_t column = 0; column < plane.rowBytes; ++column) {
        hash = (hash ^ bytes[column]) * 0x100000001b3u;
      }
    }
  }
  return hash;
}

// The error an enqueue throws, or nothing.
std::optional<VideoRendererError> enqueueError(SampleBufferVideoRenderer& renderer, const EncodedAccessUnit& unit,
                                               std::uint64_t presentationTime = 0) {
  // Only Failure<VideoRendererError> becomes a value. Any other exception propagates and fails the
  // calling test.
  try {
    renderer.enqueue(unit, presentationTime);
  } catch (const Failure<VideoRendererError>& failure) {
    return failure.error();
  }
  return std::nullopt;
}

std::optional<Kind> enqueueErrorKind(SampleBufferVideoRenderer& renderer, const EncodedAccessUnit& unit,
                                     std::uint64_t presentationTime = 0) {
  const auto error = enqueueError(renderer, unit, presentationTime);
  return error ? std::optional(error->kind) : std::nullopt;
}

// Taken by value, so the fixture's shared unit is left untouched.
EncodedAccessUnit withoutParameterSets(EncodedAccessUnit unit) {
  unit.parameterSets.clear();
  return unit;
}

// Overwrites the start of the unit's slice header, right behind the NAL
// header, leaving the framing intact. (Damage deeper in an HEVC slice's
// arithmetic-coded data goes unnoticed by the decoder, which then shows a
// garbled picture: nothing below the decoder could tell.)
EncodedAccessUnit withDamagedSliceHeader(EncodedAccessUnit unit) {
  // Bytes 6 through 9 are set to 0xFF. operator[] does no bounds check, so the sample must hold at
  // least 10 bytes.
  for (std::size_t i = 6; i < 10; ++i) unit.sampleData[i] = 0xFF;
  return unit;
}

// One stream case. stream is a function pointer, so its fixture loads only when a test runs, not
// at instantiation. checksums holds one expected value per unit and is empty where pixels are not
// checked.
struct FixtureCase {
  const char* name;
  VideoCodec codec;
  const std::vector<EncodedAccessUnit>& (*stream)();
  std::vector<std::uint64_t> checksums;
};

class SampleBufferVideoRendererFixtures : public testing::TestWithParam<FixtureCase> {};

TEST_P(SampleBufferVideoRendererFixtures, EveryAccessUnitDecodesToOneShownPictureOfTheAnnouncedSize) {
  const FixtureCase& fixture = GetParam();
  SampleBufferVideoRenderer renderer;
  renderer.prepare(fixture.codec, 320, 320);
  const auto& display = *renderer.displayLayer();
  std::vector<std::uint64_t> checksums;
  for (std::size_t index = 0; index < fixture.stream().size(); ++index) {
    // The generation before the enqueue. The assertion below needs it to rise by exactly one.
    const std::uint64_t generation = display.latest().generation;
    // Presentation times step by one frame period, so index 2 gets 2 × 16,666,667 = 33,333,334 ns.
    // ASSERT stops at the first bad unit so that later lines never read a missing frame.
    ASSERT_EQ(enqueueErrorKind(renderer, fixture.stream()[index], index * frameInterval), std::nullopt) << index;
    const auto shown = display.latest();
    // Shown at once: no picture is held back for reordering.
    ASSERT_EQ(shown.generation, generation + 1) << index;
    ASSERT_NE(shown.frame, nullptr);
    EXPECT_EQ(shown.frame->width(), 320);
    EXPECT_EQ(shown.frame->height(), 320);
    EXPECT_EQ(shown.frame->presentationTimeNanoseconds(), index * frameInterval);
    checksums.push_back(pictureChecksum(*shown.frame));
  }
  // These values pin the decoded pixels of every unit. A change in decoding, cropping or plane
  // layout alters them.
  EXPECT_EQ(checksums, fixture.checksums);
}

// The name lambda appends each case's name to the test name, for example …/h264 and …/hevc.
INSTANTIATE_TEST_SUITE_P(
    Streams, SampleBufferVideoRendererFixtures,
    testing::Values(FixtureCase{"h264", VideoCodec::h264, &h264Stream,
                                 {13541166577962267879u, 15370475135282283404u, 9275339089641654578u,
                                  17788638912420582809u}},
                    FixtureCase{"hevc", VideoCodec::hevc, &hevcStream,
                                 {16661489810311003713u, 9031791048820831610u, 1013529748606440208u,
                                  316921326293805820u}}),
    [](const testing::TestParamInfo<FixtureCase>& info) { return std::string(info.param.name); });

// Preparing for the 320×192 coded size refuses the frame, because the check uses the cropped
// 320×180. In this error, and in the next case's, the last two fields equal the prepared size
// rather than the frame's.
TEST(SampleBufferVideoRendererFormat, TheSizeCheckSeesTheCroppedPictureNotTheCodedOne) {
  SampleBufferVideoRenderer renderer;
  renderer.prepare(VideoCodec::h264, 320, 192);
  EXPECT_EQ(enqueueError(renderer, croppedH264KeyFrame()),
            (VideoRendererError{Kind::unexpectedDimensions, 0, 320, 192}));
  renderer.prepare(VideoCodec::h264, 320, 180);
  ASSERT_EQ(enqueueErrorKind(renderer, croppedH264KeyFrame()), std::nullopt);
  const auto shown = renderer.displayLayer()->latest().frame;
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->width(), 320);
  EXPECT_EQ(shown->height(), 180);
}

// After a 320×320 key frame, the cropped key frame is refused. The next inter frame of the first
// stream still decodes, so the refused key frame left the description in force.
TEST(SampleBufferVideoRendererFormat, AKeyFrameOfAnotherSizeIsRefusedAndTheDescriptionInForceStays) {
  SampleBufferVideoRenderer renderer;
  renderer.prepare(VideoCodec::h264, 320, 320);
  ASSERT_EQ(enqueueErrorKind(renderer, h264Stream()[0]), std::nullopt);
  EXPECT_EQ(enqueueError(renderer, croppedH264KeyFrame()),
            (VideoRendererError{Kind::unexpectedDimensions, 0, 320, 320}));
  // The stream goes on with the format of its own key frame.
  EXPECT_EQ(enqueueErrorKind(renderer, h264Stream()[1]), std::nullopt);
  EXPECT_EQ(renderer.displayLayer()->latest().frame->height(), 320);
}

TEST(SampleBufferVideoRendererFormat, UnreadableParameterSetsFailTheDescriptionWithTheDecoderStatus) {
  SampleBufferVideoRenderer renderer;
  renderer.prepare(VideoCodec::hevc, 320, 320);
  EncodedAccessUnit unit = hevcStream()[0];
  // Every byte of every parameter set becomes 0xFF, keeping each set's length.
  for (Bytes& set : unit.parameterSets) set.assign(set.size(), 0xFF);
  const auto error = enqueueError(renderer, unit);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind, Kind::formatDescriptionFailed);
  // The negative status comes from the decoder that rejected the parameter sets.
  EXPECT_LT(error->status, 0);
}

// One refused enqueue. setUp brings the renderer to the state before the refusal, and unit builds
// the unit that is refused.
struct RefusalCase {
  const char* name;
  // Prepares the renderer and feeds what comes before the refused unit.
  void (*setUp)(SampleBufferVideoRenderer&);
  EncodedAccessUnit (*unit)();
  std::uint64_t presentationTime;
  Kind expected;
};

void preparedForH264(SampleBufferVideoRenderer& renderer) { renderer.prepare(VideoCodec::h264, 320, 320); }
// Decodes the first key frame, so a format description is in force before the refused unit.
void showingH264(SampleBufferVideoRenderer& renderer) {
  preparedForH264(renderer);
  renderer.enqueue(h264Stream()[0], 0);
}

class SampleBufferVideoRendererRefusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(SampleBufferVideoRendererRefusals, RefusesWithTheExpectedCase) {
  const RefusalCase& refusal = GetParam();
  SampleBufferVideoRenderer renderer;
  refusal.setUp(renderer);
  EXPECT_EQ(enqueueErrorKind(renderer, refusal.unit(), refusal.presentationTime), refusal.expected);
}

// Covered cases: no codec prepared, or the wrong one; no description yet, because the first unit
// is an inter frame or a key frame without parameter sets; an empty sample; a time beyond the
// signed range; and a sample whose length fields do not match its bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, SampleBufferVideoRendererRefusals,
    testing::Values(
        RefusalCase{"beforeAnyPreparation", [](SampleBufferVideoRenderer&) {}, [] { return h264Stream()[0]; }, 0,
                    Kind::unexpectedCodec},
        RefusalCase{"h264AfterPreparingHevc",
                    [](SampleBufferVideoRenderer& renderer) { renderer.prepare(VideoCodec::hevc, 320, 320); },
                    [] { return h264Stream()[0]; }, 0, Kind::unexpectedCodec},
        RefusalCase{"interFrameFirst", &preparedForH264, [] { return h264Stream()[1]; }, 0,
                    Kind::missingFormatDescription},
        RefusalCase{"keyFrameWithoutParameterSetsFirst", &preparedForH264,
                    [] { return withoutParameterSets(h264Stream()[0]); }, 0, Kind::missingFormatDescription},
        RefusalCase{"emptySampleData", &showingH264,
                    [] {
                      EncodedAccessUnit unit = h264Stream()[1];
                      unit.sampleData.clear();
                      return unit;
                    },
                    0, Kind::emptySampleData},
        RefusalCase{"presentationTimeOf2To63", &showingH264, [] { return h264Stream()[1]; },
                    std::uint64_t{1} << 63, Kind::invalidPresentationTime},
        RefusalCase{"lengthRunningPastTheSample", &showingH264,
                    [] {
                      EncodedAccessUnit unit = h264Stream()[1];
                      // Raises the last byte of the sample's first four-byte big-endian length
                      // field, the same framing appendBigEndian builds below, so the stated length
                      // runs one byte past the sample's end.
                      unit.sampleData[3] += 1;
                      return unit;
                    },
                    0, Kind::rendererFailed},
        RefusalCase{"zeroLengthUnit", &showingH264,
                    [] {
                      EncodedAccessUnit unit = h264Stream()[1];
                      // Appends a four-byte length field of zero after the last unit.
                      unit.sampleData.insert(unit.sampleData.end(), {0, 0, 0, 0});
                      return unit;
                    },
                    0, Kind::rendererFailed}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(SampleBufferVideoRendererSamples, TheLargestSignedPresentationTimeIsAccepted) {
  SampleBufferVideoRenderer renderer;
  showingH264(renderer);
  // 2^63 − 1 = 9,223,372,036,854,775,807 ns. It is accepted and reaches the shown frame unchanged.
  const std::uint64_t largest = std::numeric_limits<std::int64_t>::max();
  ASSERT_EQ(enqueueErrorKind(renderer, h264Stream()[1], largest), std::nullopt);
  EXPECT_EQ(renderer.displayLayer()->latest().frame->presentationTimeNanoseconds(), largest);
}

TEST(SampleBufferVideoRendererSamples, AKeyFrameWithoutParameterSetsReusesTheCurrentDescription) {
  SampleBufferVideoRenderer renderer;
  showingH264(renderer);
  const std::uint64_t generation = renderer.displayLayer()->latest().generation;
  EXPECT_EQ(enqueueErrorKind(renderer, withoutParameterSets(h264Stream()[0])), std::nullopt);
  // The generation rises by one, so the key frame was decoded and shown with the description
  // already in force.
  EXPECT_EQ(renderer.displayLayer()->latest().generation, generation + 1);
}

TEST(SampleBufferVideoRendererSamples, AParameterSetSlippedIntoTheSampleCannotChangeTheSizeBehindTheCheck) {
  SampleBufferVideoRenderer renderer;
  showingH264(renderer);
  // The 320×180 stream's parameter sets, in band ahead of a 320×320 picture.
  EncodedAccessUnit unit = h264Stream()[1];
  Bytes inBand;
  for (const Bytes& set : croppedH264KeyFrame().parameterSets) {
    // Each set gets the same four-byte big-endian length prefix as the units inside a sample.
    appendBigEndian(inBand, static_cast<std::uint32_t>(set.size()));
    inBand.insert(inBand.end(), set.begin(), set.end());
  }
  unit.sampleData.insert(unit.sampleData.begin(), inBand.begin(), inBand.end());
  ASSERT_EQ(enqueueErrorKind(renderer, unit), std::nullopt);
  const auto shown = renderer.displayLayer()->latest().frame;
  EXPECT_EQ(shown->height(), 320);
  // The picture keeps 320×320 and its checksum equals that of the second h264 fixture picture. The
  // in-band sets of the other size changed nothing that was decoded.
  EXPECT_EQ(pictureChecksum(*shown), 15370475135282283404u);
}

class SampleBufferVideoRendererRecovery : public testing::TestWithParam<FixtureCase> {};

TEST_P(SampleBufferVideoRendererRecovery, ADamagedSliceFailsThatFrameAndTheNextKeyFrameRecovers) {
  const FixtureCase& fixture = GetParam();
  const auto& stream = fixture.stream();
  SampleBufferVideoRenderer renderer;
  renderer.prepare(fixture.codec, 320, 320);
  ASSERT_EQ(enqueueErrorKind(renderer, stream[0]), std::nullopt);
  const auto shownBefore = renderer.displayLayer()->latest().frame;

  // The damaged slice fails only this unit.
  EXPECT_EQ(enqueueErrorKind(renderer, withDamagedSliceHeader(stream[1])), Kind::rendererFailed);
  // The last good picture stays up while the decoder waits for a key frame.
  EXPECT_EQ(renderer.displayLayer()->latest().frame, shownBefore);
  // After the failure an inter frame is refused for lack of a description, so decoding resumes
  // only at a key frame.
  EXPECT_EQ(enqueueErrorKind(renderer, stream[2]), Kind::missingFormatDescription);

  // Replaying from the first key frame decodes every unit, which shows the renderer recovered
  // fully.
  for (std::size_t index = 0; index < stream.size(); ++index) {
    EXPECT_EQ(enqueueErrorKind(renderer, stream[index]), std::nullopt) << index;
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, SampleBufferVideoRendererRecovery,
                         testing::Values(FixtureCase{"h264", VideoCodec::h264, &h264Stream, {}},
                                         FixtureCase{"hevc", VideoCodec::hevc, &hevcStream, {}}),
                         [](const testing::TestParamInfo<FixtureCase>& info) { return std::string(info.param.name); });

// Preparing again with the same codec and size is a no-op. Generation and frame stay as they were,
// and an inter frame still decodes with the description in force.
TEST(SampleBufferVideoRendererPreparation, TheSameCodecAndSizeAgainKeepsThePictureAndTheFormat) {
  SampleBufferVideoRenderer renderer;
  showingH264(renderer);
  const auto before = renderer.displayLayer()->latest();
  renderer.prepare(VideoCodec::h264, 320, 320);
  EXPECT_EQ(renderer.displayLayer()->latest().generation, before.generation);
  EXPECT_EQ(renderer.displayLayer()->latest().frame, before.frame);
  EXPECT_EQ(enqueueErrorKind(renderer, h264Stream()[1]), std::nullopt);
  // A key frame repeating the parameter sets in force restarts the stream.
  for (const EncodedAccessUnit& unit : h264Stream()) EXPECT_EQ(enqueueErrorKind(renderer, unit), std::nullopt);
}

TEST(SampleBufferVideoRendererPreparation, AnotherSizeOrCodecRemovesThePictureAndTheFormat) {
  // Each entry changes the width, the height or the codec. Every such change must clear the shown
  // picture.
  for (const auto& [codec, width, height] :
       std::vector<std::tuple<VideoCodec, std::int64_t, std::int64_t>>{{VideoCodec::h264, 640, 320},
                                                                        {VideoCodec::h264, 320, 360},
                                                                        {VideoCodec::hevc, 320, 320}}) {
    SampleBufferVideoRenderer renderer;
    showingH264(renderer);
    renderer.prepare(codec, width, height);
    EXPECT_EQ(renderer.displayLayer()->latest().frame, nullptr);
    // With h264 still prepared, the description is gone. After switching to hevc, the h264 unit
    // fails the codec check first.
    const Kind expected = codec == VideoCodec::h264 ? Kind::missingFormatDescription : Kind::unexpectedCodec;
    EXPECT_EQ(enqueueErrorKind(renderer, h264Stream()[1]), expected);
  }
}

// flush drops the picture and the description but keeps the prepared codec and size. A key frame
// therefore restarts decoding without another prepare.
TEST(SampleBufferVideoRendererPreparation, FlushRemovesThePictureButKeepsTheAnnouncedConfiguration) {
  SampleBufferVideoRenderer renderer;
  showingH264(renderer);
  renderer.flush();
  EXPECT_EQ(renderer.displayLayer()->latest().frame, nullptr);
  EXPECT_EQ(enqueueErrorKind(renderer, h264Stream()[1]), Kind::missingFormatDescription);
  EXPECT_EQ(enqueueErrorKind(renderer, h264Stream()[0]), std::nullopt);
  EXPECT_EQ(enqueueErrorKind(renderer, h264Stream()[1]), std::nullopt);
}

TEST(SampleBufferVideoRendererPreparation, SwitchingCodecsDecodesTheNewStream) {
  SampleBufferVideoRenderer renderer;
  showingH264(renderer);
  renderer.prepare(VideoCodec::hevc, 320, 320);
  for (const EncodedAccessUnit& unit : hevcStream()) EXPECT_EQ(enqueueErrorKind(renderer, unit), std::nullopt);
}

TEST(SampleBufferVideoRendererDisplay, TheExtendedDynamicRangeRequestReachesTheSurface) {
  SampleBufferVideoRenderer renderer;
  // Off until requested.
  EXPECT_FALSE(renderer.displayLayer()->wantsExtendedDynamicRangeContent());
  renderer.setWantsExtendedDynamicRangeContent(true);
  EXPECT_TRUE(renderer.displayLayer()->wantsExtendedDynamicRangeContent());
}

TEST(SampleBufferVideoRendererDisplay, ThePictureConvertsToPixelsTheSurfaceCanDraw) {
  SampleBufferVideoRenderer renderer;
  showingH264(renderer);
  const auto frame = renderer.displayLayer()->latest().frame;
  // Rows of 320 × 4 = 1280 bytes plus 64 bytes of padding make a stride of 1344. The buffer is
  // 1344 × 320 = 430,080 bytes.
  const std::int32_t stride = 320 * 4 + 64;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride) * 320);
  ASSERT_TRUE(frame->convertToBgra(pixels, stride));
  // Address of pixel (x, y): y × stride + 4x. The bytes are in BGRA order, so index 3 is alpha.
  const auto pixel = [&](int x, int y) { return &pixels[static_cast<std::size_t>(y) * stride + x * 4]; };
  // The first picture's bright square spans x 40…119, y 60…139; the
  // background is a dark-to-mid gradient from the top left corner.
  const std::uint8_t* square = pixel(80, 100);
  const std::uint8_t* corner = pixel(2, 2);
  // The three colour bytes summing above 540 means a mean above 180, which is bright. A sum below
  // 300 at the corner means a mean below 100, which is dark.
  EXPECT_GT(square[0] + square[1] + square[2], 3 * 180);
  EXPECT_LT(corner[0] + corner[1] + corner[2], 3 * 100);
  EXPECT_EQ(square[3], 255);
  // A buffer one byte short of 320 full rows is refused. So is a stride of 1276, which is shorter
  // than one 1280-byte row.
  EXPECT_FALSE(frame->convertToBgra(std::span(pixels).first(pixels.size() - 1), stride));
  EXPECT_FALSE(frame->convertToBgra(pixels, 320 * 4 - 4));
}

TEST(SampleBufferVideoRendererDisplay, ASurfaceReadingWhileFramesDecodeAlwaysSeesWholePictures) {
  SampleBufferVideoRenderer renderer;
  renderer.prepare(VideoCodec::hevc, 320, 320);
  std::atomic<bool> done{false};
  // Reads the shown picture on another thread while decoding goes on. A width other than 320 would
  // expose a picture read half-replaced.
  std::thread drawer([&] {
    while (!done.load()) {
      const auto shown = renderer.displayLayer()->latest();
      if (shown.frame) {
        EXPECT_EQ(shown.frame->width(), 320);
      }
    }
  });
  // Five passes over the hevc stream give the reader many picture swaps to race against.
  for (int round = 0; round < 5; ++round) {
    for (const EncodedAccessUnit& unit : hevcStream()) EXPECT_EQ(enqueueErrorKind(renderer, unit), std::nullopt);
  }
  done.store(true);
  drawer.join();
}

// A mapping these tests treat as valid: nonzero reference times on both clocks, one receiver
// nanosecond per host nanosecond, 1 ms of uncertainty and a confidence of 0.9.
DistributedAudioClockMapping validMapping() {
  DistributedAudioClockMapping mapping;
  mapping.hostReferenceNanoseconds = 1'000'000'000;
  mapping.receiverReferenceNanoseconds = 2'000'000'000;
  mapping.receiverNanosecondsPerHostNanosecond = 1;
  mapping.uncertaintyMilliseconds = 1;
  mapping.confidence = 0.9;
  return mapping;
}

// Turns a thrown Failure<DistributedAVSynchronizationError> into a value, or returns nullopt when
// the timeline is accepted.
std::optional<DistributedAVSynchronizationError> timelineError(SampleBufferVideoRenderer& renderer,
                                                                const DistributedAudioClockMapping& mapping,
                                                                std::uint16_t lead) {
  try {
    renderer.setSynchronizedTimeline(mapping, lead);
  } catch (const Failure<DistributedAVSynchronizationError>& failure) {
    return failure.error();
  }
  return std::nullopt;
}

TEST(SampleBufferVideoRendererTimeline, ARefusedTimelineLeavesTheStoredOne) {
  SampleBufferVideoRenderer renderer;
  ASSERT_EQ(timelineError(renderer, validMapping(), 500), std::nullopt);
  const auto stored = renderer.synchronizedTimeline();
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->audioPresentationLeadMilliseconds, 500);

  // A 500 ms lead is accepted and 501 ms is refused, so 500 is the largest lead accepted here.
  EXPECT_EQ(timelineError(renderer, validMapping(), 501), DistributedAVSynchronizationError::excessiveAdditionalDelay);
  DistributedAudioClockMapping invalid = validMapping();
  // A host reference time of zero makes the mapping invalid.
  invalid.hostReferenceNanoseconds = 0;
  EXPECT_EQ(timelineError(renderer, invalid, 100), DistributedAVSynchronizationError::invalidClockMapping);
  // Neither refusal touched the stored timeline.
  EXPECT_EQ(renderer.synchronizedTimeline(), stored);
}

TEST(SampleBufferVideoRendererTimeline, FlushClearsTheTimelineAndPreparationKeepsIt) {
  SampleBufferVideoRenderer renderer;
  renderer.setSynchronizedTimeline(validMapping(), 40);
  // Preparing another codec and size keeps the timeline, while flush below clears it.
  renderer.prepare(VideoCodec::hevc, 1920, 1080);
  EXPECT_TRUE(renderer.synchronizedTimeline().has_value());
  renderer.flush();
  EXPECT_FALSE(renderer.synchronizedTimeline().has_value());
  renderer.setSynchronizedTimeline(validMapping(), 40);
  // Clearing directly has the same effect on the timeline as flush.
  renderer.clearSynchronizedTimeline();
  EXPECT_FALSE(renderer.synchronizedTimeline().has_value());
}

}  // namespace
}  // namespace quorvex
