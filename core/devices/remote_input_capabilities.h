// The input kinds a receiver may send; the permission model of remote input rests on it.
#pragma once

#include <functional>

#include "core/codec/bit_set.h"

namespace quorvex {

// A bit set of input kinds with one bit per kind, from touch at 1 to keyboard at 32.
struct RemoteInputCapabilities : BitSet<RemoteInputCapabilities> {
  using BitSet::BitSet;

  static const RemoteInputCapabilities touch, pointer, primaryClick, secondaryClick, scroll, keyboard;
  static const RemoteInputCapabilities touchOnly, keyboardAndTrackpad, all;

  // The six kinds use bits 0 to 5, so any value below 64 sets only defined bits.
  constexpr bool containsOnlyDefinedCapabilities() const { return rawValue < 64; }
};

inline constexpr RemoteInputCapabilities RemoteInputCapabilities::touch{1};
inline constexpr RemoteInputCapabilities RemoteInputCapabilities::pointer{2};
inline constexpr RemoteInputCapabilities RemoteInputCapabilities::primaryClick{4};
inline constexpr RemoteInputCapabilities RemoteInputCapabilities::secondaryClick{8};
inline constexpr RemoteInputCapabilities RemoteInputCapabilities::scroll{16};
inline constexpr RemoteInputCapabilities RemoteInputCapabilities::keyboard{32};
// The same bit as touch.
inline constexpr RemoteInputCapabilities RemoteInputCapabilities::touchOnly{1};
// Every kind except touch: 2+4+8+16+32.
inline constexpr RemoteInputCapabilities RemoteInputCapabilities::keyboardAndTrackpad{62};
// All six bits set.
inline constexpr RemoteInputCapabilities RemoteInputCapabilities::all{63};

}  // namespace quorvex

QV_BIT_SET_HASH(quorvex::RemoteInputCapabilities)
