// Helpers shared by the acoustic family's tests: the error a call throws, and
// an allocator that keeps every block it was given back so a test can read
// what a capture buffer left in it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "core/acoustic/acoustic_capture_buffer.h"
#include "core/acoustic/acoustic_chirp.h"
#include "platform/failure.h"

namespace quorvex::acoustic_test {

inline constexpr double inf = std::numeric_limits<double>::infinity();
inline constexpr double nan = std::numeric_limits<double>::quiet_NaN();

template <class E>
std::optional<E> failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure<E>& failure) {
    return failure.error();
  }
  return std::nullopt;
}

// Hands out blocks filled with a marker byte, and never frees a block given
// back before the allocator itself goes: the bytes stay readable.
class KeepingCaptureAllocator final : public AcousticCaptureAllocator {
 public:
  static constexpr std::byte marker{0xA5};

  void* allocate(std::size_t bytes) override {
    if (failAtAllocation_ && blocks_.size() == *failAtAllocation_) throw std::bad_alloc();
    auto& block = blocks_.emplace_back(Block{std::make_unique<std::byte[]>(bytes), bytes, false});
    std::fill_n(block.bytes.get(), bytes, marker);
    return block.bytes.get();
  }

  void deallocate(void* pointer, std::size_t bytes) noexcept override {
    for (auto& block : blocks_) {
      if (block.bytes.get() == pointer) {
        EXPECT_EQ(block.size, bytes);
        EXPECT_FALSE(block.returned);
        block.returned = true;
        return;
      }
    }
    ADD_FAILURE() << "a block this allocator never gave";
  }

  // The allocation with this index (0 the first) throws std::bad_alloc.
  void failAtAllocation(std::size_t index) { failAtAllocation_ = index; }

  std::size_t allocationCount() const { return blocks_.size(); }
  bool allReturned() const {
    return std::all_of(blocks_.begin(), blocks_.end(), [](const Block& b) { return b.returned; });
  }
  // Every block that came back holds only zero bytes.
  bool returnedBlocksAreZero() const {
    for (const auto& block : blocks_) {
      if (!block.returned) continue;
      for (std::size_t i = 0; i < block.size; ++i) {
        if (block.bytes[i] != std::byte{0}) return false;
      }
    }
    return true;
  }

 private:
  struct Block {
    std::unique_ptr<std::byte[]> bytes;
    std::size_t size;
    bool returned;
  };
  std::vector<Block> blocks_;
  std::optional<std::size_t> failAtAllocation_;
};

// The chirp of the detector's worked examples: 1 → 4 kHz over 50 ms at
// −24 dBFS, 2400 samples at 48 kHz.
inline constexpr double kRate = 48000;
inline const AcousticChirpSpecification kChirp{1000, 4000, 50, -24};

inline AcousticCapture silence(std::size_t count, AcousticCaptureAllocator& allocator = AcousticCaptureAllocator::heap()) {
  return AcousticCapture(count, allocator);
}

// Adds `gain` × the template at `lag`.
inline void addChirp(AcousticCapture& capture, const std::vector<float>& chirp, std::size_t lag, float gain = 1) {
  for (std::size_t i = 0; i < chirp.size(); ++i) capture[lag + i] += gain * chirp[i];
}

}  // namespace quorvex::acoustic_test
