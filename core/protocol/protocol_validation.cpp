/*
 * Validates the records of the control channel that other families define: display modes, receiver
 * descriptors, input capability requests, grants, input envelopes and window transfer messages.
 * The anonymous helpers do the arithmetic: a name's UTF-8 length after trimming, pixel and
 * coordinate ranges, and the per-event value checks that finish an envelope check. Each public
 * validate combines its conditions with require, which throws the given ProtocolValidationError;
 * the limits all come from QuorvexProtocolLimits. Nothing is changed, so a call can be repeated on
 * the same record.
 */
#include "core/protocol/protocol_validation.h"

#include <algorithm>
#include <limits>
#include <variant>

#include "core/codec/control_characters.h"
#include "platform/failure.h"
#include "platform/unicode.h"

namespace quorvex {
namespace {

using Limits = QuorvexProtocolLimits;
using enum ProtocolValidationError;

// Byte count of one scalar in UTF-8: 0x7F takes 1, 0x7FF takes 2, 0xFFFF takes 3, and anything
// from 0x10000 takes 4.
std::size_t utf8Length(char32_t scalar) {
  if (scalar < 0x80) return 1;
  if (scalar < 0x800) return 2;
  if (scalar < 0x10000) return 3;
  return 4;
}

// The UTF-8 length of the text without the white space and line breaks at
// its ends.
std::size_t trimmedUtf8Length(std::string_view text) {
  // The reverse search stops at first, so a text made only of blanks gives first equal to last and
  // a length of 0.
  const std::u32string scalars = platform::unicode::scalars(text);
  auto first = std::find_if_not(scalars.begin(), scalars.end(), platform::unicode::isWhiteSpaceOrNewline);
  auto last = std::find_if_not(scalars.rbegin(), std::make_reverse_iterator(first),
                               platform::unicode::isWhiteSpaceOrNewline)
                  .base();
  std::size_t length = 0;
  // Bytes are summed rather than scalars counted: for "  é " the trimmed part is one scalar of 2
  // bytes, so the result is 2.
  for (auto it = first; it != last; ++it) length += utf8Length(*it);
  return length;
}

bool pixelDimensionInRange(std::int64_t pixels) {
  return isWithin(pixels, Limits::minimumPixelDimension, Limits::maximumPixelDimension);
}

// Both bounds are inclusive, so 0 and 1 are accepted and a NaN is refused.
bool isNormalized(double coordinate) { return isWithin(coordinate, 0.0, 1.0); }

bool isWithinMagnitude(double delta, double maximum) { return isWithin(delta, -maximum, maximum); }

// The last step of the envelope check: the event's own values.
bool eventValuesAcceptable(const RemoteInputEvent& event) {
  using E = RemoteInputEvent;
  if (const auto* move = std::get_if<E::PointerMove>(&event.value)) {
    return isNormalized(move->normalizedX) && isNormalized(move->normalizedY);
  }
  if (const auto* move = std::get_if<E::RelativePointerMove>(&event.value)) {
    return isWithinMagnitude(move->deltaX, Limits::maximumPointerDelta) &&
           isWithinMagnitude(move->deltaY, Limits::maximumPointerDelta);
  }
  if (const auto* button = std::get_if<E::PointerButtonChange>(&event.value)) {
    // A button event must be a press or release, never a changed phase, with a click count of 1, 2
    // or 3.
    return button->phase != InputPhase::changed && button->clickCount >= 1 && button->clickCount <= 3;
  }
  if (const auto* scroll = std::get_if<E::Scroll>(&event.value)) {
    return isWithinMagnitude(scroll->deltaX, Limits::maximumScrollDelta) &&
           isWithinMagnitude(scroll->deltaY, Limits::maximumScrollDelta);
  }
  // The modifiers may carry only bits defined in ModifierKeys::all.
  if (const auto* key = std::get_if<E::Key>(&event.value)) return key->modifiers.isSubset(ModifierKeys::all);
  if (const auto* stroke = std::get_if<E::KeyStroke>(&event.value)) return stroke->modifiers.isSubset(ModifierKeys::all);
  if (const auto* touch = std::get_if<E::Touch>(&event.value)) {
    // Up to 16 simultaneous touches are allowed, numbered 0 to 15.
    return isNormalized(touch->normalizedX) && isNormalized(touch->normalizedY) && touch->id < 16;
  }
  // Every alternative not matched above, text included, is refused here.
  return false;  // text
}

}  // namespace

void validate(const DisplayMode& mode) {
  require(pixelDimensionInRange(mode.pixelWidth) && pixelDimensionInRange(mode.pixelHeight), invalidDisplayMode);
  // Each side is at most 8192, so the product cannot overflow: 8192 by 4096 gives exactly the
  // 33,554,432 limit and passes, while 8192 by 8192 fails.
  require(mode.pixelWidth * mode.pixelHeight <= Limits::maximumPixelCount, invalidDisplayMode);
  require(isWithin(mode.logicalScale, 0.5, 4.0), invalidDisplayMode);
  // The logical size, as DisplayMode derives it from the pixels and scale, must be at least 1 in
  // each direction.
  require(mode.logicalWidth() >= 1 && mode.logicalHeight() >= 1, invalidDisplayMode);
  require(isWithin(mode.refreshRate, Limits::minimumRefreshRate, Limits::maximumRefreshRate), invalidRefreshRate);
}

void validateNativeDimensions(std::int64_t width, std::int64_t height) {
  // Both sides are bounded before they are multiplied, so the product cannot overflow.
  require(pixelDimensionInRange(width) && pixelDimensionInRange(height), invalidNativeDimensions);
  require(width * height <= Limits::maximumPixelCount, invalidNativeDimensions);
  // The aspect ratio must lie in 0.25 to 4: 320 by 1280 is 0.25 and passes, while 8192 by 320 is
  // 25.6 and fails.
  require(isWithin(static_cast<double>(width) / static_cast<double>(height), 0.25, 4.0), invalidNativeDimensions);
}

void validate(const ReceiverDescriptor& descriptor) {
  const ReceiverCapabilities& capabilities = descriptor.capabilities;
  // The bound counts bytes after trimming, so a name of only blanks gives 0 and is refused, and
  // leading or trailing spaces do not use up the 128 bytes.
  const std::size_t nameBytes = trimmedUtf8Length(descriptor.name);
  require(nameBytes >= 1 && nameBytes <= static_cast<std::size_t>(Limits::maximumDeviceNameBytes), invalidDeviceName);
  // Checked on the untrimmed name: a tab or line feed at either end is refused too.
  require(!containsControlCharacter(descriptor.name), invalidDeviceName);
  validateNativeDimensions(capabilities.nativeWidth, capabilities.nativeHeight);
  require(isWithin(capabilities.maximumRefreshRate, Limits::minimumRefreshRate, Limits::maximumRefreshRate),
          invalidRefreshRate);
  if (capabilities.maximumStreamPixelDimension) {
    const std::int64_t maximum = *capabilities.maximumStreamPixelDimension;
    // An optional stream limit must itself be a valid pixel dimension and may not exceed the
    // longer native side: with native 1920 by 1080, 2560 is refused.
    require(pixelDimensionInRange(maximum) && maximum <= std::max(capabilities.nativeWidth, capabilities.nativeHeight),
            invalidNativeDimensions);
  }
  const RemoteInputCapabilities input = capabilities.remoteInputCapabilities;
  // Touch input may only be offered when the receiver also reports touch support.
  require(input.containsOnlyDefinedCapabilities() &&
              (!input.contains(RemoteInputCapabilities::touch) || capabilities.supportsTouch),
          invalidInputCapabilities);
  if (capabilities.roomAcousticMeasurementProtocolVersion) {
    require(capabilities.supportsRoomAcousticMeasurement(), invalidRoomAcousticMeasurement);
  }
}

void validate(const RemoteInputCapabilityRequest& request, const DeviceID& receiverID,
              RemoteInputCapabilities offeredCapabilities) {
  // All four conditions are combined into one result, so every failure is reported as the same
  // invalidInputCapabilities.
  const bool valid = request.receiverID == receiverID && request.displayID == receiverID &&
                     !request.receiverID.rawValue.isNil() &&
                     request.capabilities.containsOnlyDefinedCapabilities() &&
                     request.capabilities.isSubset(offeredCapabilities);
  require(valid, invalidInputCapabilities);
}

void validate(const RemoteInputGrant& grant, const DeviceID& receiverID, RemoteInputCapabilities offeredCapabilities) {
  // The grant must name at least one capability, and its lifetime must be between 10,000 and
  // 300,000 milliseconds.
  const bool valid = !grant.id.isNil() && grant.receiverID == receiverID && grant.displayID == receiverID &&
                     !grant.capabilities.isEmpty() && grant.capabilities.containsOnlyDefinedCapabilities() &&
                     grant.capabilities.isSubset(offeredCapabilities) &&
                     grant.validForMilliseconds >= static_cast<std::uint64_t>(Limits::minimumInputGrantMilliseconds) &&
                     grant.validForMilliseconds <= static_cast<std::uint64_t>(Limits::maximumInputGrantMilliseconds);
  require(valid, invalidInputGrant);
}

void validate(const RemoteInputEnvelope& envelope, const RemoteInputGrant& grant, const DeviceID& receiverID) {
  const RemoteInputEvent& event = envelope.event;
  // An event that names no required capability makes the envelope invalid, whatever else it
  // carries.
  const std::optional<RemoteInputCapabilities> required = event.requiredCapability();
  const std::optional<DeviceID> target = event.targetDisplayID();
  // Sequence 0 is refused, a target display must match the envelope when given, and a send time,
  // when present, may be neither 0 nor the largest 64-bit value.
  const bool valid =
      envelope.grantID == grant.id && envelope.displayID == receiverID && grant.receiverID == receiverID &&
      grant.displayID == envelope.displayID && envelope.sequence != 0 && required &&
      grant.capabilities.contains(*required) && (!target || *target == envelope.displayID) &&
      (!envelope.sentAtNanoseconds ||
       (*envelope.sentAtNanoseconds != 0 &&
        *envelope.sentAtNanoseconds != std::numeric_limits<std::uint64_t>::max())) &&
      eventValuesAcceptable(event);
  require(valid, invalidInputEvent);
}

void validate(const WindowTransferRequest& request, const DeviceID& receiverID) {
  require(!request.id.isNil() && request.receiverID == receiverID && !request.receiverID.rawValue.isNil(),
          invalidWindowTransfer);
}

void validate(const WindowTransferResponse& response, const WindowTransferRequest& matching,
              const DeviceID& receiverID) {
  // The response must echo the pending request's identifier, receiver and destination exactly.
  const bool valid = !response.requestID.isNil() && response.requestID == matching.id &&
                     response.receiverID == receiverID && response.receiverID == matching.receiverID &&
                     response.destination == matching.destination;
  require(valid, invalidWindowTransfer);
}

}  // namespace quorvex
