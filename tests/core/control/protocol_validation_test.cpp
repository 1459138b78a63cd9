// label: protocol
#include "core/protocol/protocol_validation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "core/display/display_appearance.h"
#include "core/video/receiver_statistics.h"
#include "core/video/stream_configuration.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using enum ProtocolValidationError;
using Outcome = std::optional<ProtocolValidationError>;  // nullopt: passes

constexpr Outcome passes = std::nullopt;
const double nan = std::nan("");
const double infinity = std::numeric_limits<double>::infinity();

// Runs the check and turns a thrown Failure<ProtocolValidationError> into its error value, or
// returns passes when nothing is thrown. This function catches no other exception type, so any
// other exception escapes to the test framework and fails the test rather than appearing as an
// outcome.
Outcome outcomeOf(const std::function<void()>& check) {
  try {
    check();
    return passes;
  } catch (const Failure<ProtocolValidationError>& failure) {
    return failure.error();
  }
}

// Renders an outcome as text for failure messages: the error's description, or "passes" when there
// is none.
std::string describeOutcome(Outcome outcome) { return outcome ? std::string(describe(*outcome)) : "passes"; }

// Fixed identifiers let rows compare against the same receiver across separate calls. Each parse
// result is dereferenced directly, so each string must parse.
const DeviceID receiver{*Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")};
const DeviceID otherDevice{*Uuid::parse("3F2504E0-4F89-41D3-9A0C-0305E82C3301")};

// Appends unit count times, so a count of zero or less yields an empty string. The name rows use
// it to build text whose byte length differs from its character count.
std::string repeated(std::string_view unit, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += unit;
  return text;
}

TEST(ProtocolValidationDisplayMode, BoundaryRows) {
  struct Row {
    DisplayMode mode;
    Outcome expected;
  };
  // The rows walk each edge of a display mode. Each side must be at least 320. The scale runs from
  // 0.5 to 4.0 inclusive and must be finite and positive, and the refresh rate runs from 24 to
  // 240. 8192 x 4096 (33,554,432 pixels) passes while one more row of pixels fails, so the total
  // pixel count is capped as well. 8193 x 320 fails despite its small pixel count. The last row
  // breaks both size and refresh yet expects the size error, which fixes the order of the checks.
  const Row rows[] = {
      {{8192, 4096, 1.0, 60}, passes},
      {{8192, 4097, 1.0, 60}, invalidDisplayMode},  // 33,562,624 pixels
      {{4097, 8192, 1.0, 60}, invalidDisplayMode},
      {{319, 1080, 1.0, 60}, invalidDisplayMode},
      {{1920, 319, 1.0, 60}, invalidDisplayMode},
      {{8193, 320, 1.0, 60}, invalidDisplayMode},
      {{320, 320, 1.0, 24}, passes},
      {{2560, 1600, 0.5, 60}, passes},
      {{2560, 1600, 4.0, 60}, passes},
      {{2560, 1600, 0.4999, 60}, invalidDisplayMode},
      {{2560, 1600, 4.0001, 60}, invalidDisplayMode},
      {{2560, 1600, -1.0, 60}, invalidDisplayMode},
      {{2560, 1600, infinity, 60}, invalidDisplayMode},
      {{2560, 1600, 1.0, 240}, passes},
      {{2560, 1600, 1.0, 241}, invalidRefreshRate},
      {{2560, 1600, 1.0, 23}, invalidRefreshRate},
      {{8192, 4097, 1.0, 241}, invalidDisplayMode},  // size before refresh rate
  };
  for (const Row& row : rows) {
    EXPECT_EQ(outcomeOf([&] { validate(row.mode); }), row.expected)
        << row.mode.pixelWidth << "x" << row.mode.pixelHeight << " @" << row.mode.logicalScale << " "
        << row.mode.refreshRate << " Hz";
  }
}

TEST(ProtocolValidationNativeDimensions, BoundaryRows) {
  // Multiplying int64 max by itself would overflow, so the huge row requires a plain error, not a
  // result built from a wrapped product.
  constexpr std::int64_t huge = std::numeric_limits<std::int64_t>::max();
  struct Row {
    std::int64_t width, height;
    Outcome expected;
  };
  // The width-to-height ratio must stay between 0.25 and 4.0 inclusive: 1280 / 320 = 4.0 passes,
  // while 1281 / 320 ≈ 4.003 and 320 / 1281 ≈ 0.2498 fail. 8192 x 4097 fails with a ratio near 2,
  // so the same pixel cap as for display modes applies here. Sides below 320, negative sizes and
  // zero sizes all fail.
  const Row rows[] = {
      {1280, 320, passes},  // exactly 4.0
      {320, 1280, passes},  // exactly 0.25
      {320, 1281, invalidNativeDimensions},
      {1281, 320, invalidNativeDimensions},
      {8192, 4096, passes},
      {8192, 4097, invalidNativeDimensions},
      {319, 400, invalidNativeDimensions},
      {-1920, -1080, invalidNativeDimensions},
      {huge, huge, invalidNativeDimensions},  // no overflowing product
      {0, 0, invalidNativeDimensions},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(outcomeOf([&] { validateNativeDimensions(row.width, row.height); }), row.expected)
        << row.width << "x" << row.height;
  }
}

// The baseline descriptor passes validation, and each descriptor row edits its own copy of it, so
// each outcome reflects only that row's change. A stream maximum of 2732, the larger native side,
// passes while 2733 fails. 319 fails against the 320 minimum.
ReceiverDescriptor sampleDescriptor() {
  ReceiverCapabilities c;
  c.platform = DevicePlatform::iPadOS;
  c.nativeWidth = 2732;
  c.nativeHeight = 2048;
  c.maximumRefreshRate = 120;
  c.supportsHEVC = true;
  c.supportsTouch = true;
  // Pairs all remote input capabilities with supportsTouch set to true. The touch rows below show
  // that touch input is rejected once supportsTouch is false.
  c.remoteInputCapabilities = RemoteInputCapabilities::all;
  return ReceiverDescriptor{receiver, "Studio iPad", c};
}

TEST(ProtocolValidationReceiverDescriptor, BoundaryRows) {
  using Change = std::function<void(ReceiverDescriptor&)>;
  // The lambda captures the text by value, so each returned change keeps its own copy of the name
  // after this helper returns.
  auto name = [](std::string text) { return Change([text](ReceiverDescriptor& d) { d.name = text; }); };
  // Adapts an edit on ReceiverCapabilities into a descriptor change, so capability rows do not
  // have to reach through d.capabilities themselves.
  auto capabilities = [](std::function<void(ReceiverCapabilities&)> change) {
    return Change([change](ReceiverDescriptor& d) { change(d.capabilities); });
  };
  struct Row {
    const char* what;
    Change change;
    Outcome expected;
  };
  // The name rules, as the rows show them: surrounding ASCII spaces and ideographic spaces are
  // trimmed, but a tab or line feed fails in any position, and so does a zero-width space. The
  // 128-byte limit counts UTF-8 bytes after trimming. Each 가 is three bytes, so 42 of them fit in
  // 126 bytes while 43 need 129. The row with two U+3000 spaces is 134 bytes raw, yet it passes.
  // The name is checked before the native size.
  const Row rows[] = {
      {"unchanged", [](ReceiverDescriptor&) {}, passes},
      {"spaced Mac", name("  Mac  "), passes},
      {"only spaces", name("     "), invalidDeviceName},
      {"empty name", name(""), invalidDeviceName},
      {"42 syllables (126 bytes)", name(repeated("가", 42)), passes},
      {"43 syllables (129 bytes)", name(repeated("가", 43)), invalidDeviceName},
      {"128 letters", name(std::string(128, 'a')), passes},
      {"129 letters", name(std::string(129, 'a')), invalidDeviceName},
      {"128 letters and ideographic spaces", name("\u3000" + std::string(128, 'a') + "\u3000"), passes},
      {"inner tab", name("Studio\tiPad"), invalidDeviceName},
      {"trailing line feed", name("Studio iPad\n"), invalidDeviceName},
      {"leading tab", name("\tStudio iPad"), invalidDeviceName},
      {"zero-width space", name("Studio\u200BiPad"), invalidDeviceName},
      {"bad name before bad size", [](ReceiverDescriptor& d) { d.name = ""; d.capabilities.nativeWidth = 1; },
       invalidDeviceName},
      {"320 x 1281", capabilities([](auto& c) { c.nativeWidth = 320; c.nativeHeight = 1281; }),
       invalidNativeDimensions},
      {"refresh 241", capabilities([](auto& c) { c.maximumRefreshRate = 241; }), invalidRefreshRate},
      {"refresh 23", capabilities([](auto& c) { c.maximumRefreshRate = 23; }), invalidRefreshRate},
      {"no stream maximum", capabilities([](auto& c) { c.maximumStreamPixelDimension.reset(); }), passes},
      {"stream maximum = larger side", capabilities([](auto& c) { c.maximumStreamPixelDimension = 2732; }), passes},
      {"stream maximum above both sides", capabilities([](auto& c) { c.maximumStreamPixelDimension = 2733; }),
       invalidNativeDimensions},
      {"stream maximum 319", capabilities([](auto& c) { c.maximumStreamPixelDimension = 319; }),
       invalidNativeDimensions},
      {"input 64", capabilities([](auto& c) { c.remoteInputCapabilities = RemoteInputCapabilities{64}; }),
       invalidInputCapabilities},
      {"touch without touch support",
       capabilities([](auto& c) {
         // Touch in remote input requires supportsTouch. The next row shows that
         // keyboardAndTrackpad needs no such flag.
         c.supportsTouch = false;
         c.remoteInputCapabilities = RemoteInputCapabilities::touch;
       }),
       invalidInputCapabilities},
      {"62 without touch support",
       capabilities([](auto& c) {
         c.supportsTouch = false;
         c.remoteInputCapabilities = RemoteInputCapabilities::keyboardAndTrackpad;
       }),
       passes},
      {"room acoustics v1 on iOS",
       capabilities([](auto& c) {
         // In these rows, room acoustic measurement is accepted only at version 1 and only on iOS;
         // any version fails on the baseline iPadOS.
         c.platform = DevicePlatform::iOS;
         c.roomAcousticMeasurementProtocolVersion = 1;
       }),
       passes},
      {"room acoustics v2 on iOS",
       capabilities([](auto& c) {
         c.platform = DevicePlatform::iOS;
         c.roomAcousticMeasurementProtocolVersion = 2;
       }),
       invalidRoomAcousticMeasurement},
      {"room acoustics on iPadOS", capabilities([](auto& c) { c.roomAcousticMeasurementProtocolVersion = 1; }),
       invalidRoomAcousticMeasurement},
      {"nil identifier is not checked", [](ReceiverDescriptor& d) { d.id = DeviceID{}; }, passes},
  };
  for (const Row& row : rows) {
    // Each row starts from a fresh copy, so no edit from an earlier row leaks into a later one.
    ReceiverDescriptor descriptor = sampleDescriptor();
    row.change(descriptor);
    // The repeated validate call in the message is there to print which error actually came back
    // when the expectation fails.
    EXPECT_EQ(outcomeOf([&] { validate(descriptor); }), row.expected)
        << row.what << ": " << describeOutcome(outcomeOf([&] { validate(descriptor); }));
  }
}

// The baseline stream is 3840 x 2160 at scale 2.0 and 60 Hz, HEVC, bitrate 20,000,000, a 16-byte
// token and HDR10. A random configuration ID is acceptable because no check in these rows compares
// it.
StreamConfiguration sampleStream() {
  return StreamConfiguration{Uuid::random(),   receiver, DisplayMode{3840, 2160, 2.0, 60}, VideoCodec::hevc, 20'000'000,
                             51'000,           Bytes(16, 9), VideoColorMode::hdr10};
}

// These capabilities fit the sample stream with no margin on size. The native size equals the 3840
// x 2160 mode, so lowering either side by one pixel makes the stream unsupported. The 120 Hz
// maximum leaves room above the stream's 60 Hz.
ReceiverCapabilities streamCapabilities() {
  ReceiverCapabilities c;
  c.platform = DevicePlatform::macOS;
  c.nativeWidth = 3840;
  c.nativeHeight = 2160;
  c.maximumRefreshRate = 120;
  c.supportsHEVC = true;
  c.supportsHDR = true;
  return c;
}

TEST(ProtocolValidationStreamConfiguration, BoundaryRows) {
  using Change = std::function<void(StreamConfiguration&)>;
  struct Row {
    const char* what;
    Change change;
    Outcome expected;
  };
  // The bitrate must lie between 500,000 and 100,000,000 inclusive. Port 0 fails while 65535
  // passes, and the token must be exactly 16 bytes. HDR10 requires HEVC even when no capabilities
  // are given, and the identifiers are not inspected.
  const Row rows[] = {
      {"unchanged", [](StreamConfiguration&) {}, passes},
      {"mode too large", [](auto& s) { s.displayMode.pixelHeight = 4097; s.displayMode.pixelWidth = 8192; },
       invalidDisplayMode},
      {"refresh 241", [](auto& s) { s.displayMode.refreshRate = 241; }, invalidRefreshRate},
      {"bitrate 499,999", [](auto& s) { s.targetBitrate = 499'999; }, invalidBitrate},
      {"bitrate 500,000", [](auto& s) { s.targetBitrate = 500'000; }, passes},
      {"bitrate 100,000,000", [](auto& s) { s.targetBitrate = 100'000'000; }, passes},
      {"bitrate 100,000,001", [](auto& s) { s.targetBitrate = 100'000'001; }, invalidBitrate},
      {"port 0", [](auto& s) { s.videoPort = 0; }, invalidVideoPort},
      {"port 65535", [](auto& s) { s.videoPort = 65535; }, passes},
      {"hdr10 in h264", [](auto& s) { s.codec = VideoCodec::h264; }, unsupportedReceiverConfiguration},
      {"sdr in h264", [](auto& s) { s.codec = VideoCodec::h264; s.colorMode = VideoColorMode::sdr; }, passes},
      {"15-byte token", [](auto& s) { s.videoSessionToken.resize(15); }, invalidVideoSessionToken},
      {"17-byte token", [](auto& s) { s.videoSessionToken.resize(17); }, invalidVideoSessionToken},
      {"empty token", [](auto& s) { s.videoSessionToken.clear(); }, invalidVideoSessionToken},
      {"nil identifiers are not checked", [](auto& s) { s.configurationID = {}; s.receiverID = {}; }, passes},
  };
  for (const Row& row : rows) {
    StreamConfiguration configuration = sampleStream();
    row.change(configuration);
    // "refresh 241" and "mode too large" also exceed streamCapabilities, yet against them the rows
    // still expect their own errors. So the configuration's own checks run before any comparison
    // with the capabilities.
    EXPECT_EQ(outcomeOf([&] { configuration.validate(); }), row.expected) << row.what;
    // Against capabilities that fit the sample, the outcome is the same.
    EXPECT_EQ(outcomeOf([&] { configuration.validate(streamCapabilities()); }), row.expected) << row.what;
  }
}

TEST(ProtocolValidationStreamConfiguration, AgainstCapabilitiesRows) {
  using Change = std::function<void(StreamConfiguration&, ReceiverCapabilities&)>;
  struct Row {
    const char* what;
    Change change;
    Outcome expected;
  };
  // Against a 3840 x 2160 mode, a stream maximum of 3840 passes and 2560 fails. The mode must also
  // fit within the native size, and the refresh rate must not exceed the maximum: 120 passes, 144
  // fails. HEVC and HDR10 each need their support flag, while H.264 in SDR needs neither. The last
  // row breaks a stream rule and a capability at once and expects the stream's own bitrate error.
  const Row rows[] = {
      {"3840 x 2160 without a stream maximum", [](auto&, auto&) {}, passes},
      {"stream maximum 3840", [](auto&, auto& c) { c.maximumStreamPixelDimension = 3840; }, passes},
      {"stream maximum 2560", [](auto&, auto& c) { c.maximumStreamPixelDimension = 2560; },
       unsupportedReceiverConfiguration},
      {"native width too small", [](auto&, auto& c) { c.nativeWidth = 3839; }, unsupportedReceiverConfiguration},
      {"native height too small", [](auto&, auto& c) { c.nativeHeight = 2159; }, unsupportedReceiverConfiguration},
      {"refresh above the maximum", [](auto& s, auto&) { s.displayMode.refreshRate = 144; },
       unsupportedReceiverConfiguration},
      {"refresh at the maximum", [](auto& s, auto&) { s.displayMode.refreshRate = 120; }, passes},
      {"hevc without support", [](auto&, auto& c) { c.supportsHEVC = false; }, unsupportedReceiverConfiguration},
      {"h264 needs nothing",
       [](auto& s, auto& c) {
         s.codec = VideoCodec::h264;
         s.colorMode = VideoColorMode::sdr;
         c.supportsHEVC = false;
         c.supportsHDR = false;
       },
       passes},
      {"hdr10 without support", [](auto&, auto& c) { c.supportsHDR = false; }, unsupportedReceiverConfiguration},
      {"own errors come first",
       [](auto& s, auto& c) {
         s.targetBitrate = 1;
         c.nativeWidth = 320;
       },
       invalidBitrate},
  };
  for (const Row& row : rows) {
    StreamConfiguration configuration = sampleStream();
    ReceiverCapabilities capabilities = streamCapabilities();
    row.change(configuration, capabilities);
    EXPECT_EQ(outcomeOf([&] { configuration.validate(capabilities); }), row.expected) << row.what;
  }
}

TEST(ProtocolValidationCursorOverlay, BoundaryRows) {
  struct Row {
    const char* what;
    DeviceID receiverID;
    std::size_t tokenBytes;
    double width, height;
    Outcome expected;
  };
  // The overlay's receiver must equal the one passed to validate, and the token must be 16 bytes.
  // Each source side must be finite and lie from 1 to 8192 inclusive. A wrong receiver is reported
  // before a short token, and a wrong-length token before a bad size.
  const Row rows[] = {
      {"valid", receiver, 16, 1512, 982, passes},
      {"smallest and largest", receiver, 16, 1.0, 8192.0, passes},
      {"another receiver", otherDevice, 16, 1512, 982, invalidCursorOverlay},
      {"another receiver and a short token", otherDevice, 15, 1512, 982, invalidCursorOverlay},
      {"15-byte token", receiver, 15, 1512, 982, invalidVideoSessionToken},
      {"short token before bad size", receiver, 17, 0, 0, invalidVideoSessionToken},
      {"width below 1", receiver, 16, 0.999, 982, invalidCursorOverlay},
      {"height above 8192", receiver, 16, 1512, 8192.001, invalidCursorOverlay},
      {"infinite width", receiver, 16, infinity, 982, invalidCursorOverlay},
  };
  for (const Row& row : rows) {
    // Only the token's length varies between rows; every byte of it is 1.
    CursorOverlayConfiguration overlay{row.receiverID, Bytes(row.tokenBytes, 1), row.width, row.height, false};
    EXPECT_EQ(outcomeOf([&] { overlay.validate(receiver); }), row.expected) << row.what;
  }
}

TEST(ProtocolValidationStatistics, BoundaryRows) {
  struct Row {
    double roundTrip, decode;
    std::int64_t depth;
    Outcome expected;
  };
  // Both durations accept 0 to 60,000 inclusive, and depth accepts 0 to 10,000. -0.0 passes
  // because it compares equal to 0, so a lower-bound test of value < 0 admits it, while -0.001
  // fails. Infinity fails as well.
  const Row rows[] = {
      {-0.0, -0.0, 0, passes},
      {60'000.0, 60'000.0, 10'000, passes},
      {-0.001, 1, 1, invalidStatistics},
      {60'000.001, 1, 1, invalidStatistics},
      {1, -0.001, 1, invalidStatistics},
      {1, 60'000.001, 1, invalidStatistics},
      {1, 1, -1, invalidStatistics},
      {1, 1, 10'001, invalidStatistics},
      {infinity, 1, 1, invalidStatistics},
  };
  for (const Row& row : rows) {
    // The three middle arguments are the counts, held fixed because these rows vary only the two
    // durations and the depth.
    ReceiverStatistics statistics{row.roundTrip, 1, 2, 3, row.decode, row.depth, {}};
    EXPECT_EQ(outcomeOf([&] { statistics.validate(); }), row.expected)
        << row.roundTrip << " " << row.decode << " " << row.depth;
  }
  // The counts are not checked.
  ReceiverStatistics counts{1, std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max(),
                            std::numeric_limits<std::uint64_t>::max(), 1, 0, {QuorvexThermalState::critical, true}};
  // The counts sit at their maximum and the thermal state is critical with its flag set. The row
  // still passes, so neither is rejected.
  EXPECT_EQ(outcomeOf([&] { counts.validate(); }), passes);
}

TEST(ProtocolValidationInputCapabilityRequest, BoundaryRows) {
  const DeviceID nil{};
  struct Row {
    const char* what;
    RemoteInputCapabilityRequest request;
    DeviceID given;
    std::uint64_t offered;
    Outcome expected;
  };
  // The request names a receiver and a display, and both must equal the given receiver. A nil
  // receiver fails even when nil is also passed. Requested bits must be a subset of those offered:
  // 3 includes the 2 bit, which an offer of 1 lacks. An empty request against an empty offer
  // passes, and 64 fails even when every bit is offered.
  const Row rows[] = {
      {"keyboard and trackpad", {receiver, receiver, RemoteInputCapabilities{62}}, receiver, 63, passes},
      {"empty request", {receiver, receiver, RemoteInputCapabilities{0}}, receiver, 0, passes},
      {"another receiver", {otherDevice, receiver, RemoteInputCapabilities{2}}, receiver, 63, invalidInputCapabilities},
      {"another display", {receiver, otherDevice, RemoteInputCapabilities{2}}, receiver, 63, invalidInputCapabilities},
      {"nil receiver", {nil, nil, RemoteInputCapabilities{2}}, nil, 63, invalidInputCapabilities},
      {"undefined bit 64", {receiver, receiver, RemoteInputCapabilities{64}}, receiver, ~0ull, invalidInputCapabilities},
      {"more than offered", {receiver, receiver, RemoteInputCapabilities{3}}, receiver, 1, invalidInputCapabilities},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(outcomeOf([&] { validate(row.request, row.given, RemoteInputCapabilities{row.offered}); }),
              row.expected)
        << row.what;
  }
}

// The grant ID is parsed from a fixed string rather than made random, so separate calls return
// equal IDs. envelopeOf relies on this to build envelopes that name the grant a later
// sampleGrant() call returns.
RemoteInputGrant sampleGrant(std::uint64_t capabilities = 63, std::uint64_t milliseconds = 60'000) {
  return RemoteInputGrant{*Uuid::parse("0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9"), receiver, receiver,
                          RemoteInputCapabilities{capabilities}, milliseconds};
}

TEST(ProtocolValidationInputGrant, BoundaryRows) {
  using Change = std::function<void(RemoteInputGrant&)>;
  struct Row {
    const char* what;
    Change change;
    std::uint64_t offered;
    Outcome expected;
  };
  // Validity must lie from 10,000 to 300,000 ms inclusive. A grant must hold at least one
  // capability, unlike a request, and none may be undefined. None may exceed what was offered: 63
  // includes the 1 bit that an offer of 62 lacks. A nil grant ID fails, and so does a receiver or
  // display other than the given receiver.
  const Row rows[] = {
      {"valid", [](auto&) {}, 63, passes},
      {"9,999 ms", [](auto& g) { g.validForMilliseconds = 9'999; }, 63, invalidInputGrant},
      {"10,000 ms", [](auto& g) { g.validForMilliseconds = 10'000; }, 63, passes},
      {"300,000 ms", [](auto& g) { g.validForMilliseconds = 300'000; }, 63, passes},
      {"300,001 ms", [](auto& g) { g.validForMilliseconds = 300'001; }, 63, invalidInputGrant},
      {"no capabilities", [](auto& g) { g.capabilities = RemoteInputCapabilities{0}; }, 63, invalidInputGrant},
      {"undefined bit", [](auto& g) { g.capabilities = RemoteInputCapabilities{64}; }, ~0ull, invalidInputGrant},
      {"more than asked for", [](auto&) {}, 62, invalidInputGrant},
      {"exactly what was asked for", [](auto& g) { g.capabilities = RemoteInputCapabilities{62}; }, 62, passes},
      {"nil id", [](auto& g) { g.id = Uuid{}; }, 63, invalidInputGrant},
      {"another receiver", [](auto& g) { g.receiverID = otherDevice; }, 63, invalidInputGrant},
      {"another display", [](auto& g) { g.displayID = otherDevice; }, 63, invalidInputGrant},
  };
  for (const Row& row : rows) {
    RemoteInputGrant grant = sampleGrant();
    row.change(grant);
    EXPECT_EQ(outcomeOf([&] { validate(grant, receiver, RemoteInputCapabilities{row.offered}); }), row.expected)
        << row.what;
  }
}

using E = RemoteInputEvent;

// Wraps an event with the sample grant's ID, sequence 1, the receiver as display and a send time
// of 123,456. Passing nullopt as sentAt leaves the time out, which the envelope rows accept.
RemoteInputEnvelope envelopeOf(RemoteInputEvent event, std::optional<std::uint64_t> sentAt = 123'456) {
  return RemoteInputEnvelope{sampleGrant().id, 1, receiver, std::move(event), sentAt};
}

TEST(ProtocolValidationInputEnvelope, EventRows) {
  struct Row {
    const char* what;
    RemoteInputEvent event;
    Outcome expected;
  };
  // Absolute pointer and touch positions are normalized from 0 to 1 inclusive and must target the
  // receiver's own display. Relative moves allow ±2,000 per axis and scrolls ±10,000, and both
  // must be finite. Click counts run from 1 to 3, but a count of 2 fails in the changed phase
  // while passing when it begins. Modifier masks accept 31 but not 32. Touch ID 15 passes and 16
  // fails. The one Text row fails under the sample grant.
  const Row rows[] = {
      {"pointer at (1, 0)", E::PointerMove{receiver, 1.0, 0.0}, passes},
      {"pointer at (1.0000001, 0.5)", E::PointerMove{receiver, 1.0000001, 0.5}, invalidInputEvent},
      {"pointer at (0.5, -0.01)", E::PointerMove{receiver, 0.5, -0.01}, invalidInputEvent},
      {"pointer on another display", E::PointerMove{otherDevice, 0.5, 0.5}, invalidInputEvent},
      {"relative 2,000", E::RelativePointerMove{2'000.0, -2'000.0}, passes},
      {"relative 2,000.5", E::RelativePointerMove{2'000.5, 0}, invalidInputEvent},
      {"relative -2,000.5", E::RelativePointerMove{0, -2'000.5}, invalidInputEvent},
      {"relative infinite", E::RelativePointerMove{infinity, 0}, invalidInputEvent},
      {"double click began", E::PointerButtonChange{PointerButton::left, InputPhase::began, 2}, passes},
      {"double click changed", E::PointerButtonChange{PointerButton::left, InputPhase::changed, 2}, invalidInputEvent},
      {"triple click", E::PointerButtonChange{PointerButton::right, InputPhase::ended, 3}, passes},
      {"click count 0", E::PointerButtonChange{PointerButton::left, InputPhase::began, 0}, invalidInputEvent},
      {"click count 4", E::PointerButtonChange{PointerButton::left, InputPhase::began, 4}, invalidInputEvent},
      {"scroll 10,000", E::Scroll{10'000.0, -10'000.0, true, RemoteScrollPhase::changed}, passes},
      {"scroll 10,000.5", E::Scroll{0, 10'000.5, false, RemoteScrollPhase::began}, invalidInputEvent},
      {"modifiers 31", E::Key{40, true, ModifierKeys{31}}, passes},
      {"modifiers 32", E::Key{40, true, ModifierKeys{32}}, invalidInputEvent},
      {"stroke modifiers 31", E::KeyStroke{40, ModifierKeys{31}}, passes},
      {"stroke modifiers 32", E::KeyStroke{40, ModifierKeys{32}}, invalidInputEvent},
      {"text", E::Text{"hello"}, invalidInputEvent},
      {"touch id 15", E::Touch{receiver, 15, InputPhase::changed, 0.0, 1.0}, passes},
      {"touch id 16", E::Touch{receiver, 16, InputPhase::began, 0.5, 0.5}, invalidInputEvent},
      {"touch at 1.5", E::Touch{receiver, 1, InputPhase::began, 1.5, 0.5}, invalidInputEvent},
      {"touch on another display", E::Touch{otherDevice, 1, InputPhase::began, 0.5, 0.5}, invalidInputEvent},
  };
  for (const Row& row : rows) {
    // The envelope and grant are the valid baseline in each row, so only the event differs from
    // row to row.
    EXPECT_EQ(outcomeOf([&] { validate(envelopeOf(row.event), sampleGrant(), receiver); }), row.expected)
        << row.what;
  }
}

TEST(ProtocolValidationInputEnvelope, EnvelopeAndGrantRows) {
  using Change = std::function<void(RemoteInputEnvelope&, RemoteInputGrant&)>;
  // A right-button press. The capability rows show that it passes exactly when the grant includes
  // secondaryClick.
  const RemoteInputEvent click = E::PointerButtonChange{PointerButton::right, InputPhase::began, 1};
  struct Row {
    const char* what;
    Change change;
    Outcome expected;
  };
  // The sequence must be nonzero but may reach all ones. A send time is optional, but when present
  // both 0 and all ones fail. The envelope must name the given grant. The envelope's display, and
  // the grant's receiver and display, must all be the receiver passed in. Moving the envelope and
  // the grant to another display together still fails.
  const Row rows[] = {
      {"valid", [](auto&, auto&) {}, passes},
      {"sequence 0", [](auto& e, auto&) { e.sequence = 0; }, invalidInputEvent},
      {"sequence all ones", [](auto& e, auto&) { e.sequence = ~0ull; }, passes},
      {"no send time", [](auto& e, auto&) { e.sentAtNanoseconds.reset(); }, passes},
      {"send time 0", [](auto& e, auto&) { e.sentAtNanoseconds = 0; }, invalidInputEvent},
      {"send time all ones", [](auto& e, auto&) { e.sentAtNanoseconds = ~0ull; }, invalidInputEvent},
      {"another grant", [](auto& e, auto&) { e.grantID = Uuid::random(); }, invalidInputEvent},
      {"another display", [](auto& e, auto& g) { e.displayID = g.displayID = otherDevice; }, invalidInputEvent},
      {"grant for another receiver", [](auto&, auto& g) { g.receiverID = otherDevice; }, invalidInputEvent},
      {"grant for another display", [](auto&, auto& g) { g.displayID = otherDevice; }, invalidInputEvent},
      {"capability not granted",
       [](auto&, auto& g) { g.capabilities = RemoteInputCapabilities::all.subtracting(RemoteInputCapabilities::secondaryClick); },
       invalidInputEvent},
      {"only that capability granted", [](auto&, auto& g) { g.capabilities = RemoteInputCapabilities::secondaryClick; },
       passes},
  };
  for (const Row& row : rows) {
    RemoteInputEnvelope envelope = envelopeOf(click);
    RemoteInputGrant grant = sampleGrant();
    row.change(envelope, grant);
    EXPECT_EQ(outcomeOf([&] { validate(envelope, grant, receiver); }), row.expected) << row.what;
  }
}

TEST(ProtocolValidationWindowTransfer, RequestAndResponseRows) {
  const DeviceID nil{};
  // A pending request must carry a non-nil ID and name the receiver it is checked against. A nil
  // receiver fails even when nil is also passed.
  const WindowTransferRequest pending{Uuid::random(), receiver, WindowTransferDestination::macPrimaryDisplay};
  EXPECT_EQ(outcomeOf([&] { validate(pending, receiver); }), passes);
  EXPECT_EQ(outcomeOf([&] { validate(WindowTransferRequest{Uuid{}, receiver, {}}, receiver); }), invalidWindowTransfer);
  EXPECT_EQ(outcomeOf([&] { validate(pending, otherDevice); }), invalidWindowTransfer);
  EXPECT_EQ(outcomeOf([&] { validate(WindowTransferRequest{Uuid::random(), nil, {}}, nil); }), invalidWindowTransfer);

  using Change = std::function<void(WindowTransferResponse&)>;
  struct Row {
    const char* what;
    Change change;
    Outcome expected;
  };
  // A response must echo the pending request's ID, receiver and destination. Any outcome,
  // moveFailed included, is accepted, and a nil request ID fails just like a mismatched one.
  const Row rows[] = {
      {"answers the request", [](auto&) {}, passes},
      {"any outcome", [](auto& r) { r.outcome = WindowTransferOutcome::moveFailed; }, passes},
      {"nil request id", [](auto& r) { r.requestID = Uuid{}; }, invalidWindowTransfer},
      {"another request", [](auto& r) { r.requestID = Uuid::random(); }, invalidWindowTransfer},
      {"another receiver", [](auto& r) { r.receiverID = otherDevice; }, invalidWindowTransfer},
      {"another destination", [](auto& r) { r.destination = WindowTransferDestination::receiverDisplay; },
       invalidWindowTransfer},
  };
  for (const Row& row : rows) {
    // Each row starts from a response that matches pending exactly, so only the row's own edit can
    // make it fail.
    WindowTransferResponse response{pending.id, receiver, pending.destination, WindowTransferOutcome::moved};
    row.change(response);
    EXPECT_EQ(outcomeOf([&] { validate(response, pending, receiver); }), row.expected) << row.what;
  }
  // The response must match the pending request's receiver as well as the caller's.
  WindowTransferRequest foreign = pending;
  foreign.receiverID = otherDevice;
  EXPECT_EQ(outcomeOf([&] {
              validate(WindowTransferResponse{pending.id, receiver, pending.destination, {}}, foreign, receiver);
            }),
            invalidWindowTransfer);
}

TEST(ProtocolValidationDisplayAppearance, BoundaryRows) {
  using Change = std::function<void(DisplayAppearanceConfiguration&)>;
  struct Row {
    const char* what;
    Change change;
    Outcome expected;
  };
  // Starting from neutral(receiver), a white point of 3,999 K fails while 8,000 K passes. Panel
  // brightness 0.1 passes but 0.09 fails, and contrast 1.51 fails. Brightness -0.5 and saturation
  // -0.0 both pass. The configuration's receiver must equal the one passed to validate.
  const Row rows[] = {
      {"neutral", [](auto&) {}, passes},
      {"white point 3999 K", [](auto& a) { a.whitePointKelvin = 3'999; }, invalidDisplayAppearance},
      {"white point 8000 K", [](auto& a) { a.whitePointKelvin = 8'000; }, passes},
      {"panel brightness 0.1", [](auto& a) { a.panelBrightness = 0.1; }, passes},
      {"panel brightness 0.09", [](auto& a) { a.panelBrightness = 0.09; }, invalidDisplayAppearance},
      {"saturation -0.0", [](auto& a) { a.saturation = -0.0; }, passes},
      {"brightness -0.5", [](auto& a) { a.brightness = -0.5; }, passes},
      {"contrast 1.51", [](auto& a) { a.contrast = 1.51; }, invalidDisplayAppearance},
      {"another receiver", [](auto& a) { a.receiverID = otherDevice; }, invalidDisplayAppearance},
  };
  for (const Row& row : rows) {
    DisplayAppearanceConfiguration appearance = DisplayAppearanceConfiguration::neutral(receiver);
    row.change(appearance);
    EXPECT_EQ(outcomeOf([&] { appearance.validate(receiver); }), row.expected) << row.what;
  }
}

// Every float field that a validator looks at, set to NaN on an otherwise
// valid record, fails that validator.
TEST(ProtocolValidationNaN, EveryFloatFieldFailsItsCheck) {
  // Each row builds an otherwise valid record with a single NaN field. Every ordered comparison
  // with NaN is false, so a range check of the form value < min || value > max would let NaN
  // through. These rows require each validator to reject NaN with the record's own error.
  struct Row {
    const char* field;
    std::function<void()> check;
    ProtocolValidationError expected;
  };
  const Row rows[] = {
      {"DisplayMode.logicalScale",
       [] { validate(DisplayMode{2560, 1600, nan, 60}); }, invalidDisplayMode},
      {"StreamConfiguration.displayMode.logicalScale",
       [] {
         StreamConfiguration s = sampleStream();
         s.displayMode.logicalScale = nan;
         s.validate();
       },
       invalidDisplayMode},
      {"CursorOverlayConfiguration.sourceWidth",
       [] { CursorOverlayConfiguration{receiver, Bytes(16, 1), nan, 982, true}.validate(receiver); },
       invalidCursorOverlay},
      {"CursorOverlayConfiguration.sourceHeight",
       [] { CursorOverlayConfiguration{receiver, Bytes(16, 1), 1512, nan, true}.validate(receiver); },
       invalidCursorOverlay},
      {"ReceiverStatistics.roundTripMilliseconds",
       [] { ReceiverStatistics{nan, 0, 0, 0, 1, 0, {}}.validate(); }, invalidStatistics},
      {"ReceiverStatistics.decodeMilliseconds",
       [] { ReceiverStatistics{1, 0, 0, 0, nan, 0, {}}.validate(); }, invalidStatistics},
      {"PointerMove.normalizedX",
       [] { validate(envelopeOf(E::PointerMove{receiver, nan, 0.5}), sampleGrant(), receiver); }, invalidInputEvent},
      {"PointerMove.normalizedY",
       [] { validate(envelopeOf(E::PointerMove{receiver, 0.5, nan}), sampleGrant(), receiver); }, invalidInputEvent},
      {"RelativePointerMove.deltaX",
       [] { validate(envelopeOf(E::RelativePointerMove{nan, 0}), sampleGrant(), receiver); }, invalidInputEvent},
      {"RelativePointerMove.deltaY",
       [] { validate(envelopeOf(E::RelativePointerMove{0, nan}), sampleGrant(), receiver); }, invalidInputEvent},
      {"Scroll.deltaX",
       [] { validate(envelopeOf(E::Scroll{nan, 0, true, {}}), sampleGrant(), receiver); }, invalidInputEvent},
      {"Scroll.deltaY",
       [] { validate(envelopeOf(E::Scroll{0, nan, true, {}}), sampleGrant(), receiver); }, invalidInputEvent},
      {"Touch.normalizedX",
       [] { validate(envelopeOf(E::Touch{receiver, 1, {}, nan, 0.5}), sampleGrant(), receiver); }, invalidInputEvent},
      {"Touch.normalizedY",
       [] { validate(envelopeOf(E::Touch{receiver, 1, {}, 0.5, nan}), sampleGrant(), receiver); }, invalidInputEvent},
      {"DisplayAppearanceConfiguration.brightness",
       [] {
         auto a = DisplayAppearanceConfiguration::neutral(receiver);
         a.brightness = nan;
         a.validate(receiver);
       },
       invalidDisplayAppearance},
      {"DisplayAppearanceConfiguration.contrast",
       [] {
         auto a = DisplayAppearanceConfiguration::neutral(receiver);
         a.contrast = nan;
         a.validate(receiver);
       },
       invalidDisplayAppearance},
      {"DisplayAppearanceConfiguration.saturation",
       [] {
         auto a = DisplayAppearanceConfiguration::neutral(receiver);
         a.saturation = nan;
         a.validate(receiver);
       },
       invalidDisplayAppearance},
      {"DisplayAppearanceConfiguration.panelBrightness",
       [] {
         auto a = DisplayAppearanceConfiguration::neutral(receiver);
         a.panelBrightness = nan;
         a.validate(receiver);
       },
       invalidDisplayAppearance},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(outcomeOf(row.check), row.expected) << row.field;
  }
}

}  // namespace
}  // namespace quorvex
