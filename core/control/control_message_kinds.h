// The message's code is spread over several files, each compiled on its own
// rather than in the library's batch: its copies (control_message.cpp), its
// reading and moves, its writing, and per group of consecutive kinds the JSON
// functions of their records and the comparison of their payloads
// (control_message_kinds_<group>.cpp). Instantiated together for the 66 kinds,
// this code made the largest compile job of the project, 2.5 to 2.8 GiB, where
// a machine with 4 GB must fit two jobs; apart, no file takes more than about
// 1.1 GiB, and they build in parallel.
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/control/control_message.h"

namespace quorvex::detail {

template <class K, class Variant>
struct KindIndex;
template <class K, class... Kinds>
struct KindIndex<K, std::variant<Kinds...>> {
  static constexpr std::size_t value = [] {
    constexpr bool same[] = {std::is_same_v<K, Kinds>...};
    std::size_t index = 0;
    while (!same[index]) ++index;
    return index;
  }();
};

template <class K>
inline constexpr std::size_t controlKindIndex = KindIndex<K, ControlMessage::Kind>::value;

// Where each group of kinds begins, as an index into ControlMessage::Kind,
// followed by the end of the last group. The groups are cut so that their
// files take about the same memory to compile.
inline constexpr std::array<std::size_t, 5> controlKindGroupStarts{
    0,                                                          // pairing, device sessions, the stream
    controlKindIndex<ControlMessage::SpeakerSkinGroupContext>,  // speakers, calibration, localization
    controlKindIndex<ControlMessage::RoomAcousticMeasurement>,  // room measurement, program audio, clock
    controlKindIndex<ControlMessage::DisplayLayout>,            // layout, input, display calibration, heartbeat
    std::variant_size_v<ControlMessage::Kind>};

// Whether a and b, which hold the same kind, one of group Group, hold equal
// payloads.
template <std::size_t Group>
bool equalPayloadsOfGroup(const ControlMessage::Kind& a, const ControlMessage::Kind& b) {
  constexpr std::size_t first = controlKindGroupStarts[Group];
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    bool equal = false;
    (void)((a.index() == first + I &&
            (equal = json::valueEquals(*std::get_if<first + I>(&a), *std::get_if<first + I>(&b)), true)) ||
           ...);
    return equal;
  }(std::make_index_sequence<controlKindGroupStarts[Group + 1] - first>());
}

// Each group's comparisons are compiled in the group's own file.
extern template bool equalPayloadsOfGroup<0>(const ControlMessage::Kind&, const ControlMessage::Kind&);
extern template bool equalPayloadsOfGroup<1>(const ControlMessage::Kind&, const ControlMessage::Kind&);
extern template bool equalPayloadsOfGroup<2>(const ControlMessage::Kind&, const ControlMessage::Kind&);
extern template bool equalPayloadsOfGroup<3>(const ControlMessage::Kind&, const ControlMessage::Kind&);

}  // namespace quorvex::detail
