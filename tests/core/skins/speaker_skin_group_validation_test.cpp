// label: skins
#include "core/skins/speaker_skin_group.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "core/codec/json_codec.h"
#include "tests/core/payload_test_support.h"
#include "tests/core/skins/material_skin_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace payload_test;
using material_skin_test::failureOf;
using Error = SpeakerSkinGroupMessageError;

// Tests validate() on the skin-group context, selection request and selection command. It pins the
// order in which the checks report: binding first, then speaker count, then transition. Values too
// wide for a field fail in the JSON decoder before validate() ever sees them.
// clampedTransitionMilliseconds turns any int64 into a transition a command may state. errorOf
// runs a check and returns the SpeakerSkinGroupMessageError it throws, or nullopt when the check
// passes.
const Uuid kNil{};
const DeviceID kReceiver = device("9E8D7C6B-5A49-4837-8261-504F3E2D1C0B");
const Uuid kRequest = uuid("5E6F7081-92A3-44B5-86C7-D8E9FA0B1C2D");

std::optional<Error> errorOf(const std::function<void()>& check) { return failureOf<Error>(check); }

TEST(SpeakerSkinGroupContextValidation, ChecksBindingBeforeCount) {
  // A token must be exactly 16 bytes, and the speaker count must be 1–4. A nil receiver with count
  // 9 reports invalidBinding, which shows the binding is checked first.
  const struct {
    const char* name;
    SpeakerSkinGroupContext context;
    std::optional<Error> error;
  } rows[] = {
      {"valid", {kReceiver, token(1), 1}, std::nullopt},
      {"four speakers", {kReceiver, token(1), 4}, std::nullopt},
      {"zero token", {kReceiver, Bytes(16, 0), 2}, std::nullopt},
      {"nil receiver and count 9", {DeviceID{kNil}, token(1), 9}, Error::invalidBinding},
      {"15-byte token", {kReceiver, Bytes(15, 1), 2}, Error::invalidBinding},
      {"17-byte token", {kReceiver, Bytes(17, 1), 2}, Error::invalidBinding},
      {"empty token", {kReceiver, Bytes{}, 2}, Error::invalidBinding},
      {"count 9", {kReceiver, token(1), 9}, Error::invalidParticipantCount},
      {"count 0", {kReceiver, token(1), 0}, Error::invalidParticipantCount},
      {"count 5", {kReceiver, token(1), 5}, Error::invalidParticipantCount},
  };
  for (const auto& row : rows) EXPECT_EQ(errorOf([&] { row.context.validate(); }), row.error) << row.name;
}

TEST(SpeakerSkinGroupSelectionValidation, RequestChecksOnlyItsBinding) {
  // A nil request ID with a nil receiver and an empty token still reports one invalidBinding.
  const struct {
    const char* name;
    SpeakerSkinGroupSelectionRequest request;
    std::optional<Error> error;
  } rows[] = {
      {"valid", {kRequest, kReceiver, token(3), SpeakerSkinStyle::graphite}, std::nullopt},
      {"nil request", {kNil, DeviceID{kNil}, Bytes{}, SpeakerSkinStyle::ocean}, Error::invalidBinding},
      {"nil receiver", {kRequest, DeviceID{kNil}, token(3), SpeakerSkinStyle::ocean}, Error::invalidBinding},
      {"short token", {kRequest, kReceiver, Bytes(8, 3), SpeakerSkinStyle::ocean}, Error::invalidBinding},
  };
  for (const auto& row : rows) EXPECT_EQ(errorOf([&] { row.request.validate(); }), row.error) << row.name;
  // Every style passes, so the request never checks its style.
  for (SpeakerSkinStyle style : json::allCases<SpeakerSkinStyle>()) {
    EXPECT_EQ(errorOf([&] { SpeakerSkinGroupSelectionRequest{kRequest, kReceiver, token(0), style}.validate(); }),
              std::nullopt);
  }
}

TEST(SpeakerSkinGroupSelectionValidation, CommandChecksBindingThenCountThenTransition) {
  const auto command = [](Uuid request, std::uint8_t count, std::optional<std::uint16_t> transition) {
    return SpeakerSkinGroupSelectionCommand{request, kReceiver, token(7), SpeakerSkinStyle::brownPaulownia, count,
                                            transition};
  };
  // A transition is valid from 300 to 2000 ms inclusive, or when absent. In the last row count 4
  // passes, so 50 ms is reported as invalidTransition.
  const struct {
    const char* name;
    SpeakerSkinGroupSelectionCommand command;
    std::optional<Error> error;
  } rows[] = {
      {"300 ms", command(kRequest, 2, 300), std::nullopt},
      {"2000 ms", command(kRequest, 2, 2000), std::nullopt},
      {"no transition", command(kRequest, 2, std::nullopt), std::nullopt},
      {"299 ms", command(kRequest, 2, 299), Error::invalidTransition},
      {"2001 ms", command(kRequest, 2, 2001), Error::invalidTransition},
      {"0 ms", command(kRequest, 2, 0), Error::invalidTransition},
      {"nil request, count 0, 50 ms", command(kNil, 0, 50), Error::invalidBinding},
      {"count 0, 50 ms", command(kRequest, 0, 50), Error::invalidParticipantCount},
      {"count 4, 50 ms", command(kRequest, 4, 50), Error::invalidTransition},
  };
  for (const auto& row : rows) EXPECT_EQ(errorOf([&] { row.command.validate(); }), row.error) << row.name;
}

TEST(SpeakerSkinGroupSelectionValidation, NarrowFieldsFailAtDecodingNotValidation) {
  const char* const texts[] = {
      R"({"receiverID":{"rawValue":"9E8D7C6B-5A49-4837-8261-504F3E2D1C0B"},"audioSessionToken":"AAAAAAAAAAAAAAAAAAAAAA==","connectedSpeakerCount":256})",
      R"({"receiverID":{"rawValue":"9E8D7C6B-5A49-4837-8261-504F3E2D1C0B"},"audioSessionToken":"AAAAAAAAAAAAAAAAAAAAAA==","connectedSpeakerCount":-1})",
      R"({"receiverID":{"rawValue":"9E8D7C6B-5A49-4837-8261-504F3E2D1C0B"},"audioSessionToken":"AAAAAAAAAAAAAAAAAAAAAA==","connectedSpeakerCount":2.5})",
  };
  for (const char* text : texts) {
    // A count of 256, −1 or 2.5 is refused by the decoder, not by validate().
    EXPECT_THROW(json::decode<SpeakerSkinGroupContext>(text), Failure<json::JsonError>) << text;
  }
  json::Json written = json::toJson(SpeakerSkinGroupSelectionCommand{kRequest, kReceiver, token(7),
                                                                     SpeakerSkinStyle::ocean, 2, 600});
  written["transitionMilliseconds"] = 65536;
  // 65536 does not fit the 16-bit transition, so decoding throws.
  EXPECT_THROW(json::fromJson<SpeakerSkinGroupSelectionCommand>(written), Failure<json::JsonError>);
  written["transitionMilliseconds"] = 65535;  // decodes: only the check refuses it
  const auto decoded = json::fromJson<SpeakerSkinGroupSelectionCommand>(written);
  EXPECT_EQ(errorOf([&] { decoded.validate(); }), Error::invalidTransition);
  // A null transition reads back as absent.
  written["transitionMilliseconds"] = nullptr;
  EXPECT_EQ(json::fromJson<SpeakerSkinGroupSelectionCommand>(written).transitionMilliseconds, std::nullopt);
}

TEST(SpeakerSkinGroupSelectionValidation, OutsideLengthsAreHeldToWhatACommandMayState) {
  using Limits = SpeakerSkinGroupLimits;
  // Each row gives a length in milliseconds and the value a command should state. Lengths below
  // 300 become 300 and lengths above 2000 become 2000. 65836 becomes 2000, not the 300 it would
  // wrap to (65836 − 65536) if it were narrowed to 16 bits before clamping.
  const struct {
    std::int64_t milliseconds;
    std::uint16_t stated;
  } rows[] = {{1500, 1500}, {1000, 1000}, {300, 300},   {2000, 2000}, {299, 300},
              {-1, 300},    {5000, 2000}, {65836, 2000}, {std::numeric_limits<std::int64_t>::min(), 300},
              {std::numeric_limits<std::int64_t>::max(), 2000}};
  for (const auto& row : rows) {
    EXPECT_EQ(Limits::clampedTransitionMilliseconds(row.milliseconds), row.stated) << row.milliseconds;
    const SpeakerSkinGroupSelectionCommand command{kRequest, kReceiver, token(7), SpeakerSkinStyle::ocean, 2,
                                                   Limits::clampedTransitionMilliseconds(row.milliseconds)};
    // Every clamped length passes the command's check.
    EXPECT_EQ(errorOf([&] { command.validate(); }), std::nullopt) << row.milliseconds;
  }
}

}  // namespace
}  // namespace quorvex
