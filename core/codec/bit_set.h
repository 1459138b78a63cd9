// Bit sets on an unsigned raw value (64 bits unless a family's wire form is
// narrower). Undefined bits are kept, never cleared or refused here:
// validators decide what a set may hold.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>

namespace quorvex {

template <class Derived, class Raw = std::uint64_t>
struct BitSet {
  static constexpr bool isBitSet = true;
  Raw rawValue = 0;

  constexpr BitSet() = default;
  constexpr explicit BitSet(Raw raw) : rawValue(raw) {}

  static constexpr Derived of(std::initializer_list<Derived> members) {
    Raw raw = 0;
    for (Derived m : members) raw |= m.rawValue;
    return Derived{raw};
  }

  // The casts undo the promotion of narrow raw values to int.
  constexpr Derived unionWith(Derived other) const { return Derived{static_cast<Raw>(rawValue | other.rawValue)}; }
  constexpr Derived intersection(Derived other) const { return Derived{static_cast<Raw>(rawValue & other.rawValue)}; }
  constexpr Derived symmetricDifference(Derived other) const {
    return Derived{static_cast<Raw>(rawValue ^ other.rawValue)};
  }
  constexpr Derived subtracting(Derived other) const { return Derived{static_cast<Raw>(rawValue & ~other.rawValue)}; }
  constexpr void formUnion(Derived other) { rawValue |= other.rawValue; }
  constexpr void formIntersection(Derived other) { rawValue &= other.rawValue; }
  constexpr void formSymmetricDifference(Derived other) { rawValue ^= other.rawValue; }
  constexpr void subtract(Derived other) { rawValue &= ~other.rawValue; }

  constexpr bool contains(Derived other) const { return (rawValue & other.rawValue) == other.rawValue; }
  constexpr bool isSuperset(Derived other) const { return contains(other); }
  constexpr bool isSubset(Derived other) const { return (rawValue & other.rawValue) == rawValue; }
  constexpr bool isDisjoint(Derived other) const { return (rawValue & other.rawValue) == 0; }
  constexpr bool isEmpty() const { return rawValue == 0; }

  // True when at least one of the bits was missing.
  constexpr bool insert(Derived other) {
    bool inserted = !contains(other);
    rawValue |= other.rawValue;
    return inserted;
  }
  // The bits that were present, or nothing when none was.
  constexpr std::optional<Derived> remove(Derived other) {
    Raw present = rawValue & other.rawValue;
    rawValue &= ~other.rawValue;
    return present ? std::optional<Derived>(Derived{present}) : std::nullopt;
  }
  constexpr std::optional<Derived> update(Derived other) {
    Raw present = rawValue & other.rawValue;
    rawValue |= other.rawValue;
    return present ? std::optional<Derived>(Derived{present}) : std::nullopt;
  }

  friend constexpr bool operator==(const BitSet& a, const BitSet& b) { return a.rawValue == b.rawValue; }
};

}  // namespace quorvex

#define QV_BIT_SET_HASH(T)                                                                      \
  template <>                                                                                   \
  struct std::hash<T> {                                                                         \
    std::size_t operator()(const T& set) const noexcept { return std::hash<std::uint64_t>{}(set.rawValue); } \
  };
