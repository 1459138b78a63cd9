// The channel a speaker plays in a surround group, and the standard layouts
// those channels make; program audio, the group test pulse and group recovery
// all name speakers by their role.
#pragma once

#include <span>

#include "core/codec/json_record.h"

namespace quorvex {

enum class SurroundChannelRole { frontLeft, center, frontRight, surroundLeft, surroundRight };
QV_STRING_ENUM(SurroundChannelRole, frontLeft, center, frontRight, surroundLeft, surroundRight)

enum class SurroundLayoutKind { stereoTwoZero, frontThreeZero, quadFourZero, surroundFiveZero, custom };
QV_STRING_ENUM(SurroundLayoutKind, stereoTwoZero, frontThreeZero, quadFourZero, surroundFiveZero, custom)

namespace surround_detail {
using R = SurroundChannelRole;
inline constexpr SurroundChannelRole stereoRoles[] = {R::frontLeft, R::frontRight};
inline constexpr SurroundChannelRole frontThreeRoles[] = {R::frontLeft, R::center, R::frontRight};
inline constexpr SurroundChannelRole quadRoles[] = {R::frontLeft, R::frontRight, R::surroundLeft, R::surroundRight};
inline constexpr SurroundChannelRole fiveRoles[] = {R::frontLeft, R::center, R::frontRight, R::surroundLeft,
                                                    R::surroundRight};
}  // namespace surround_detail

// The roles of a standard layout, always in this order (upmix rows and the
// recommended roles follow it); a custom layout has none.
constexpr std::span<const SurroundChannelRole> channelRoles(SurroundLayoutKind kind) {
  switch (kind) {
    case SurroundLayoutKind::stereoTwoZero: return surround_detail::stereoRoles;
    case SurroundLayoutKind::frontThreeZero: return surround_detail::frontThreeRoles;
    case SurroundLayoutKind::quadFourZero: return surround_detail::quadRoles;
    case SurroundLayoutKind::surroundFiveZero: return surround_detail::fiveRoles;
    case SurroundLayoutKind::custom: break;
  }
  return {};
}

}  // namespace quorvex
