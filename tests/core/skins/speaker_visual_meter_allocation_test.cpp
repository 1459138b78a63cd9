// label: speaker-visuals
// The meter runs on the audio thread, where a heap allocation may block. This
// file replaces the global allocation functions with ones that go straight to
// malloc and free, as every other test of the executable expects, and count
// only the allocations of a thread that has asked them to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "core/skins/material_skin_recommendation.h"
#include "core/skins/speaker_visual_envelope_follower.h"
#include "core/skins/speaker_visual_signal_meter.h"

namespace visual_meter_allocations {

thread_local bool countingThisThread = false;
thread_local std::size_t allocationsOfThisThread = 0;

void* allocate(std::size_t size) noexcept {
  if (countingThisThread) ++allocationsOfThisThread;
  return std::malloc(size == 0 ? 1 : size);
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
  if (countingThisThread) ++allocationsOfThisThread;
  void* memory = nullptr;
  const std::size_t bytes = size == 0 ? 1 : size;
  const auto align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
  return posix_memalign(&memory, align, bytes) == 0 ? memory : nullptr;
}

void* allocateOrThrow(std::size_t size) {
  if (void* memory = allocate(size)) return memory;
  throw std::bad_alloc();
}

void* allocateAlignedOrThrow(std::size_t size, std::align_val_t alignment) {
  if (void* memory = allocateAligned(size, alignment)) return memory;
  throw std::bad_alloc();
}

// Counts the allocations of the calling thread while it lives.
class AllocationCount {
 public:
  AllocationCount() {
    allocationsOfThisThread = 0;
    countingThisThread = true;
  }
  ~AllocationCount() { countingThisThread = false; }
  std::size_t stop() {
    countingThisThread = false;
    return allocationsOfThisThread;
  }
};

}  // namespace visual_meter_allocations

// Every replaceable form, so that what one form allocates the matching form
// frees, whoever calls them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) { return visual_meter_allocations::allocateOrThrow(size); }
void* operator new[](std::size_t size) { return visual_meter_allocations::allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return visual_meter_allocations::allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return visual_meter_allocations::allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return visual_meter_allocations::allocateAlignedOrThrow(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return visual_meter_allocations::allocateAlignedOrThrow(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return visual_meter_allocations::allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return visual_meter_allocations::allocateAligned(size, alignment);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }
#pragma GCC diagnostic pop

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using visual_meter_allocations::AllocationCount;

// Kept where the optimiser cannot prove it unused.
void* volatile escaped = nullptr;

TEST(SpeakerVisualSignalMeterAllocation, TheCounterSeesAnAllocationOfItsOwnThread) {
  AllocationCount count;
  auto* block = new int[64];
  escaped = block;
  delete[] block;
  EXPECT_EQ(count.stop(), 1u);
}

TEST(SpeakerVisualSignalMeterAllocation, AMillionFramesAllocateNothing) {
  SpeakerVisualSignalMeter meter(48000);
  SpeakerVisualEnvelopeFollower follower;
  float phase = 0;
  float loudest = 0;

  AllocationCount count;
  for (int frame = 1; frame <= 1'000'000; ++frame) {
    phase += 0.0573f;
    if (phase > 6.2831853f) phase -= 6.2831853f;
    meter.process(std::sin(phase), 0.5f * std::cos(3 * phase));
    // A visual frame every 10 ms, and a gap in the audio now and then.
    if (frame % 480 == 0) loudest = std::max(loudest, follower.update(meter.takeStatistics(), 1, 0.01).rms);
    if (frame % 48000 == 0) meter.processSilence(4800);
  }
  EXPECT_EQ(count.stop(), 0u);
  EXPECT_GT(loudest, 0.5f);
}

// The skin analysis is fed once per visual frame from the same path.
TEST(MaterialSkinAnalysisAccumulatorAllocation, AnHourOfFramesAllocatesNothing) {
  MaterialSkinAnalysisAccumulator accumulator;
  const ProgramAudioVisualLevel level{0.3f, 0.8f, 0.6f, 0.7f, 0.3f, 0.2f, 0.1f, 0.05f, 0.3f, 0.3f, 0.4f, 0.2f, 0.4f,
                                      true};
  double bass = 0;

  AllocationCount count;
  for (int frame = 0; frame < 60 * 60 * 30; ++frame) {
    if (auto features = accumulator.update(frame % 97 == 0 ? ProgramAudioVisualLevel::silent : level, 1.0 / 30)) {
      bass = features->bassEnergy;
    }
  }
  EXPECT_EQ(count.stop(), 0u);
  EXPECT_GT(bass, 0.5);
}

}  // namespace
}  // namespace quorvex
