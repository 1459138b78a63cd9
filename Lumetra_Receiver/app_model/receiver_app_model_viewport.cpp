// Viewport tracking: the descriptor's native size follows the view that shows
// the stream, so the host renders for the pixels this window really has. The
// host hears of a new size after a short pause, so that a window being
// dragged larger sends one report, not dozens.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Lumetra_Receiver/app_model/receiver_app_model.h"
#include "core/protocol/protocol_validation.h"
#include "core/protocol/quorvex_protocol_limits.h"

namespace quorvex {

namespace {

constexpr std::uint64_t viewportReportDelayNanoseconds = 300'000'000;
constexpr std::string_view calibrationDiscardedText =
    "화면 방향 또는 크기가 바뀌어 이전 보정 좌표를 폐기했습니다. 호스트에서 다시 시작하세요.";

// Points to even pixels, at least the smallest side a descriptor may have.
std::int64_t evenPixels(double points, double scale) {
  // Far beyond any valid side, yet exactly representable: clamping here keeps
  // the conversion defined, and validation refuses the result.
  constexpr double largest = 0x1p62;
  const double rounded = std::min(std::round(points * scale), largest);
  const auto pixels = static_cast<std::int64_t>(rounded) & ~std::int64_t{1};
  return std::max(pixels, QuorvexProtocolLimits::minimumPixelDimension);
}

}  // namespace

void ReceiverAppModel::updateViewport(double width, double height) {
  if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0) return;
  const std::optional<platform::ScreenDescription> screen = environment_.application->mainScreen();
  // A screen reporting no usable scale counts as one without a screen.
  const bool usableScale = screen && std::isfinite(screen->backingScale) && screen->backingScale > 0;
  const double scale = usableScale ? screen->backingScale : 1.0;
  const std::int64_t pixelWidth = evenPixels(width, scale);
  const std::int64_t pixelHeight = evenPixels(height, scale);
  const ReceiverCapabilities& current = descriptor_.capabilities;
  if (pixelWidth == current.nativeWidth && pixelHeight == current.nativeHeight) return;

  endActiveTouchLease();
  ReceiverDescriptor resized{receiverID_, receiverName_, descriptor_.capabilities};
  resized.capabilities.nativeWidth = pixelWidth;
  resized.capabilities.nativeHeight = pixelHeight;
  try {
    validate(resized);
  } catch (const Failure<ProtocolValidationError>&) {
    return;
  }
  descriptor_ = std::move(resized);
  completedCalibrationSessionID_.reset();

  if (!pairing_ || !activeSessionRoles_.contains(DeviceSessionRoles::display)) return;
  cancel(viewportUpdateTask_);
  if (!activeCalibration_) {
    viewportUpdateTask_ = postAfter(viewportReportDelayNanoseconds, [](ReceiverAppModel& model) {
      model.sendViewportDescriptor();
    });
    return;
  }

  // The round's marker coordinates no longer fit the screen.
  if (activeCalibration_->cameraID == receiverID_ && !activeCalibration_->didSubmit) {
    sendToHost(ControlMessage::CalibrationDeclined{activeCalibration_->session.id, activeCalibration_->roundID,
                                                   receiverID_});
  }
  activeCalibration_.reset();
  publish(calibrationPresentation_, std::optional<ReceiverCalibrationPresentation>{},
          ReceiverAppProperty::calibrationPresentation);
  sendToHost(ControlMessage::ReceiverDescriptor{descriptor_});
  setStatus(std::string(calibrationDiscardedText));
}

void ReceiverAppModel::sendViewportDescriptor() {
  if (!isRunning_ || !pairing_ || !activeSessionRoles_.contains(DeviceSessionRoles::display)) return;
  sendToHost(ControlMessage::ReceiverDescriptor{descriptor_});
}

}  // namespace quorvex
