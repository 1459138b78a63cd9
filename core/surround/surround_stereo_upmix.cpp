// Conservative stereo upmix matrices, their checks and the per-speaker sample.
#include "core/surround/surround_stereo_upmix.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/codec/json_codec.h"

namespace quorvex {
namespace {

using UpmixError = SurroundStereoUpmixError;

// A row whose weights sum to just over 1 after rounding still counts as unity.
constexpr double maximumCoefficientSum = 1.0000001;

// Both bounds are inclusive; NaN fails both comparisons and is refused.
bool isUsableCoefficient(double coefficient) { return coefficient >= 0.0 && coefficient <= 1.0; }

}  // namespace

double SurroundStereoUpmixRow::sample(double left, double right) const {
  // Non-finite inputs throw before any arithmetic, so NaN never reaches the clamp.
  require(std::isfinite(left) && std::isfinite(right), UpmixError::invalidSample);
  const double output = left * leftCoefficient + right * rightCoefficient;
  // With the centre weights 0.5 and 0.5, inputs 0.8 and 0.6 give 0.7. A row built with weights 1
  // and 1 gives 1.4 for the same inputs, which clamps to 1.
  if (output <= -1.0) return -1.0;
  if (output > 1.0) return 1.0;
  return output;
}

SurroundStereoUpmixMatrix::SurroundStereoUpmixMatrix(SurroundLayoutKind layoutKind, SurroundUpmixStrategy strategy,
                                                     std::vector<SurroundStereoUpmixRow> rows)
    : layoutKind(layoutKind), strategy(strategy), rows(std::move(rows)) {
  // Every matrix built through this constructor is checked; a default-constructed or decoded one
  // is not.
  validate();
}

SurroundStereoUpmixMatrix SurroundStereoUpmixMatrix::conservative(SurroundLayoutKind layoutKind) {
  // Custom is refused here as invalidLayout, before validate could report it as invalidMatrix.
  require(layoutKind != SurroundLayoutKind::custom, UpmixError::invalidLayout);
  std::vector<SurroundStereoUpmixRow> rows;
  for (SurroundChannelRole role : channelRoles(layoutKind)) {
    const SurroundStereoCoefficients weights = conservativeStereoCoefficients(role);
    rows.push_back({role, weights.left, weights.right});
  }
  // Goes through the checking constructor, so the built rows are validated like any others.
  return SurroundStereoUpmixMatrix(layoutKind, SurroundUpmixStrategy::conservative, std::move(rows));
}

void SurroundStereoUpmixMatrix::validate() const {
  // The order of the checks fixes which error a matrix with several faults reports: strategy, then
  // custom kind, row count, repeated role, foreign role, and finally the weights.
  require(strategy == SurroundUpmixStrategy::conservative, UpmixError::unsupportedStrategy);
  require(layoutKind != SurroundLayoutKind::custom, UpmixError::invalidMatrix);
  const auto kindRoles = channelRoles(layoutKind);
  require(rows.size() == kindRoles.size(), UpmixError::invalidMatrix);
  // Each row is compared with all rows before it, so the second row of a repeated role is the one
  // that fails.
  for (auto row = rows.begin(); row != rows.end(); ++row) {
    require(
        std::none_of(rows.begin(), row,
                     [&](const SurroundStereoUpmixRow& earlier) { return earlier.channelRole == row->channelRole; }),
        UpmixError::invalidMatrix);
  }
  // Equal counts without repeats: the sets are equal when every row's role is one of the kind's.
  for (const SurroundStereoUpmixRow& row : rows) {
    require(std::find(kindRoles.begin(), kindRoles.end(), row.channelRole) != kindRoles.end(),
            UpmixError::invalidMatrix);
  }
  for (const SurroundStereoUpmixRow& row : rows) {
    require(isUsableCoefficient(row.leftCoefficient) && isUsableCoefficient(row.rightCoefficient),
            UpmixError::invalidMatrix);
    // A row with both weights 0 would leave its speaker silent and is refused.
    require(std::max(row.leftCoefficient, row.rightCoefficient) > 0.0, UpmixError::invalidMatrix);
    // The conservative rows sum to 1 or 0.5, within this limit.
    require(row.leftCoefficient + row.rightCoefficient <= maximumCoefficientSum, UpmixError::invalidMatrix);
  }
}

SurroundStereoCoefficients SurroundStereoUpmixMatrix::coefficients(SurroundChannelRole role) const {
  // A validated matrix has exactly one row per role; an unvalidated one may have more, and only
  // the first counts.
  auto row = std::find_if(rows.begin(), rows.end(),
                          [&](const SurroundStereoUpmixRow& candidate) { return candidate.channelRole == role; });
  require(row != rows.end(), UpmixError::missingChannelRole);
  return {row->leftCoefficient, row->rightCoefficient};
}

double SurroundStereoUpmixMatrix::sample(SurroundChannelRole role, double left, double right) const {
  const SurroundStereoCoefficients weights = coefficients(role);
  // Builds a temporary row so that the finite check and the clamp are shared with the row form;
  // coefficients runs first and may throw missingChannelRole.
  return SurroundStereoUpmixRow{role, weights.left, weights.right}.sample(left, right);
}

QV_RECORD_JSON(SurroundStereoUpmixRow)
QV_RECORD_JSON(SurroundStereoUpmixMatrix)

}  // namespace quorvex
