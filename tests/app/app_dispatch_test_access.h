// The model's state that tests of dispatch, input and the device clock reach
// past the messages.
#pragma once

#include <optional>
#include <utility>

#include "Lumetra_Receiver/app_model/receiver_app_model.h"

namespace quorvex {

// What tests reach past the messages: an input offer, which this receiver
// never makes, so that the grant handling can be driven, held input, and the
// clock run.
struct AppModelDispatchTestAccess {
  static void offer(ReceiverAppModel& model, RemoteInputCapabilities capabilities) {
    model.descriptor_.capabilities.remoteInputCapabilities = capabilities;
  }
  // No local input source of this receiver holds a touch or keeps a pointer
  // move back; these stand in for one.
  static void holdTouch(ReceiverAppModel& model, const ActiveReceiverTouch& touch) { model.activeTouchLease_ = touch; }
  static void holdPointerMove(ReceiverAppModel& model, const RemoteInputEvent& move) {
    model.pendingPointerMove_ = move;
  }
  static const std::optional<RemoteInputEvent>& pendingPointerMove(const ReceiverAppModel& model) {
    return model.pendingPointerMove_;
  }
  // A round in which this receiver is the camera cannot start here.
  static void joinCalibration(ReceiverAppModel& model, ActiveReceiverCalibration calibration) {
    model.activeCalibration_ = std::move(calibration);
  }
  static const std::optional<Uuid>& clockGeneration(const ReceiverAppModel& model) {
    return model.activeDeviceClockGeneration_;
  }
  static const std::optional<DeviceClockCalibration>& clockCalibration(const ReceiverAppModel& model) {
    return model.activeDeviceClockCalibration_;
  }
};

}  // namespace quorvex
