// How a stereo source is spread over a standard surround layout: each
// speaker's sample is a weighted sum of the left and right input samples.
// Only the conservative strategy has weights; every other one is refused.
#pragma once

#include <vector>

#include "core/codec/json_record.h"
#include "core/surround/surround_channel_role.h"
#include "core/surround/surround_source_mode.h"

namespace quorvex {

enum class SurroundStereoUpmixError {
  invalidLayout,
  unsupportedStrategy,
  invalidMatrix,
  missingChannelRole,
  invalidSample
};
QV_STRING_ENUM(SurroundStereoUpmixError, invalidLayout, unsupportedStrategy, invalidMatrix, missingChannelRole,
               invalidSample)

struct SurroundStereoCoefficients {
  double left = 0;
  double right = 0;
  friend bool operator==(const SurroundStereoCoefficients&, const SurroundStereoCoefficients&) = default;
};

// The conservative weights of a role, the same in every layout that has it:
// a front speaker takes its own side, the centre half of each, a surround
// speaker half of its side.
constexpr SurroundStereoCoefficients conservativeStereoCoefficients(SurroundChannelRole role) {
  switch (role) {
    case SurroundChannelRole::frontLeft: return {1.0, 0.0};
    case SurroundChannelRole::center: return {0.5, 0.5};
    case SurroundChannelRole::frontRight: return {0.0, 1.0};
    case SurroundChannelRole::surroundLeft: return {0.5, 0.0};
    case SurroundChannelRole::surroundRight: return {0.0, 0.5};
  }
  return {};
}

struct SurroundStereoUpmixRow {
  SurroundChannelRole channelRole = SurroundChannelRole::frontLeft;
  double leftCoefficient = 0;
  double rightCoefficient = 0;

  // left × leftCoefficient + right × rightCoefficient, clamped to −1…1;
  // throws invalidSample for an input that is not finite.
  double sample(double left, double right) const;

  QV_RECORD(SurroundStereoUpmixRow, channelRole, leftCoefficient, rightCoefficient)
};

struct SurroundStereoUpmixMatrix {
  SurroundLayoutKind layoutKind = SurroundLayoutKind::stereoTwoZero;
  SurroundUpmixStrategy strategy = SurroundUpmixStrategy::conservative;
  std::vector<SurroundStereoUpmixRow> rows;  // one per role of the layout kind

  // A decoded matrix is not validated; construction is.
  SurroundStereoUpmixMatrix() = default;
  // Throws Failure<SurroundStereoUpmixError> when the matrix is invalid.
  SurroundStereoUpmixMatrix(SurroundLayoutKind layoutKind, SurroundUpmixStrategy strategy,
                            std::vector<SurroundStereoUpmixRow> rows);

  // The rows of the kind's roles in their order, with the conservative
  // weights; throws invalidLayout for `custom`.
  static SurroundStereoUpmixMatrix conservative(SurroundLayoutKind layoutKind);

  // Throws unsupportedStrategy, then invalidMatrix.
  void validate() const;
  // The first row of the role; throws missingChannelRole.
  SurroundStereoCoefficients coefficients(SurroundChannelRole role) const;
  // The role's output sample; a missing role is reported before a bad sample.
  double sample(SurroundChannelRole role, double left, double right) const;

  QV_RECORD(SurroundStereoUpmixMatrix, layoutKind, strategy, rows)
};

}  // namespace quorvex
