// label: correction
// Recording an observation updates several collections of a run; running out
// of memory partway must not leave them disagreeing. This file replaces the
// global allocation functions with ones that go straight to malloc and free,
// as every other test of the executable expects, and that make one chosen
// allocation of a thread that asked for it throw std::bad_alloc.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

#include "core/acoustic_calibration/acoustic_output_skew.h"
#include "tests/core/payload_test_support.h"

namespace output_skew_allocations {

// Set by FailingAllocation and cleared either by its destructor or by the failure itself. It is
// thread_local, so allocations made by any other thread never fail.
thread_local bool failingThisThread = false;
// Counts down the allocations that still succeed before the failing one; 0 means the very next
// allocation fails.
thread_local std::size_t allocationsBeforeFailure = 0;

// False for the one allocation that is to fail.
bool mayAllocate() noexcept {
  if (!failingThisThread) return true;
  // With an index of 2, the first two calls count down from 2 to 1 to 0 and return true, and the
  // third call reaches the failure.
  if (allocationsBeforeFailure > 0) {
    --allocationsBeforeFailure;
    return true;
  }
  // Clearing the flag here makes exactly one allocation fail, even while the FailingAllocation is
  // still alive.
  failingThisThread = false;
  return false;
}

// A zero-byte request becomes one byte. operator new must return a distinct non-null pointer even
// for size 0, and a null result from malloc(0) would be read here as an injected failure.
void* allocate(std::size_t size) noexcept { return mayAllocate() ? std::malloc(size == 0 ? 1 : size) : nullptr; }

void* allocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
  if (!mayAllocate()) return nullptr;
  void* memory = nullptr;
  const std::size_t bytes = size == 0 ? 1 : size;
  // posix_memalign needs an alignment that is a power of two and a multiple of sizeof(void*), so
  // smaller alignments are raised to sizeof(void*). Its memory can be released with free, which is
  // what every delete below calls.
  const auto align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
  return posix_memalign(&memory, align, bytes) == 0 ? memory : nullptr;
}

// Any null from allocate, whether injected or from malloc, becomes std::bad_alloc, as the throwing
// forms of operator new must report failure.
void* allocateOrThrow(std::size_t size) {
  if (void* memory = allocate(size)) return memory;
  throw std::bad_alloc();
}

void* allocateAlignedOrThrow(std::size_t size, std::align_val_t alignment) {
  if (void* memory = allocateAligned(size, alignment)) return memory;
  throw std::bad_alloc();
}

// While it lives, the calling thread's allocation with this index (0 the
// first) fails; the ones after it succeed again.
class FailingAllocation {
 public:
  // Both variables are thread_local, so arming needs no synchronisation with other threads.
  explicit FailingAllocation(std::size_t index) {
    allocationsBeforeFailure = index;
    failingThisThread = true;
  }
  // Disarms on scope exit even when the chosen allocation was never reached. Without this, later
  // test code, such as gtest's failure messages, could hit the failure.
  ~FailingAllocation() { failingThisThread = false; }
  // Copying is deleted because a copy's destructor would disarm the failure early.
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;
};

}  // namespace output_skew_allocations

// Every replaceable form, so that what one form allocates the matching form
// frees, whoever calls them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) { return output_skew_allocations::allocateOrThrow(size); }
void* operator new[](std::size_t size) { return output_skew_allocations::allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return output_skew_allocations::allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return output_skew_allocations::allocate(size);
}
// The aligned forms are used for types whose alignment exceeds the default new alignment. They
// share the same failure counter, so a failure can land on them too.
void* operator new(std::size_t size, std::align_val_t alignment) {
  return output_skew_allocations::allocateAlignedOrThrow(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return output_skew_allocations::allocateAlignedOrThrow(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return output_skew_allocations::allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return output_skew_allocations::allocateAligned(size, alignment);
}
// Every delete form calls free, which matches both malloc and posix_memalign. A pointer therefore
// gets released whichever form deletes it, which is why the mismatch warning is silenced.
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

using output_skew_allocations::FailingAllocation;
using payload_test::device;
using payload_test::uuid;
using Observation = ReferenceAcousticArrivalObservation;

// Binding values shared by every observation and by the run they are recorded into.
const Uuid session = uuid("5E551011-0000-4000-8000-000000000001");
const DeviceID reference = device("4EFE4E0C-0000-4000-8000-00000000000F");
const DeviceID speakerA = device("A0000000-0000-4000-8000-00000000000A");
const DeviceID speakerB = device("B0000000-0000-4000-8000-00000000000B");
const Uuid routeRevision = uuid("40C7E000-0000-4000-8000-000000000001");
const Bytes fingerprint{0x10, 0x20, 0x30};
constexpr std::uint64_t placement = 7;

// Round r is presented at 10 s + r s and arrives 10 ms later. For round 2 that is a target of
// 12'000'000'000 ns and an arrival of 12'010'000'000 ns.
Observation heard(std::uint8_t round, const DeviceID& speaker) {
  const std::uint64_t target = 10'000'000'000ull + round * 1'000'000'000ull;
  // The round id differs between rounds only in its last byte. The measurement id also takes the
  // speaker id's first byte, so A and B in the same round get distinct measurement ids.
  Uuid roundID = uuid("A1000000-0000-4000-8000-000000000000");
  roundID.bytes[15] = round;
  Uuid measurementID = roundID;
  measurementID.bytes[0] = speaker.rawValue.bytes[0];
  return {session,   roundID,   measurementID, reference,         speaker, placement, routeRevision,
          fingerprint, target, target + 10'000'000, 1.0, 30.0, 0.9, 0.95};
}

// Records in list order; any refused observation throws out of this helper.
AcousticOutputSkewMeasurementRun runWith(const std::vector<Observation>& recorded) {
  AcousticOutputSkewMeasurementRun run{session, reference, {speakerA, speakerB}, placement, routeRevision, fingerprint};
  for (const Observation& observation : recorded) run.record(observation);
  return run;
}

TEST(AcousticOutputSkewMeasurementRunRecording, AnAllocationThatFailsLeavesTheRunAsItWas) {
  // Each case gives a run already holding `recorded`, which then records `next`. Together the
  // cases cover the first observation, closing a round, opening a new one, and filling an earlier
  // round out of order.
  const struct {
    const char* why;
    std::vector<Observation> recorded;
    Observation next;
  } cases[] = {
      {"the first observation", {}, heard(1, speakerA)},
      {"completing a round", {heard(1, speakerA)}, heard(1, speakerB)},
      {"starting a second round", {heard(1, speakerA), heard(1, speakerB)}, heard(2, speakerB)},
      {"joining a partial round", {heard(1, speakerA), heard(2, speakerB), heard(3, speakerA)}, heard(2, speakerA)},
  };
  for (const auto& c : cases) {
    std::vector<Observation> all = c.recorded;
    all.push_back(c.next);
    // Built before any failure is armed, so it is the state a successful record must reach.
    const AcousticOutputSkewMeasurementRun expected = runWith(all);

    // Index of the allocation inside record that is made to fail. The loop raises it until record
    // makes fewer allocations than the index.
    std::size_t failing = 0;
    for (;; ++failing) {
      // A fresh run for each index, because the retry below changes the run.
      AcousticOutputSkewMeasurementRun run = runWith(c.recorded);
      // Taken before arming, so copying the progress cannot be the allocation that fails.
      const AcousticOutputSkewMeasurementProgress before = run.progress();
      bool failed = false;
      {
        // The armed window covers only record. The closing brace disarms it before any EXPECT
        // allocates.
        FailingAllocation failure(failing);
        try {
          run.record(c.next);
        } catch (const std::bad_alloc&) {
          failed = true;
        }
      }
      // No bad_alloc means the chosen index lies past record's last allocation. The run must then
      // equal the expected one, and there are no more indices to try.
      if (!failed) {
        EXPECT_EQ(run.progress(), expected.progress()) << c.why;
        break;
      }
      // After the failure, both progress and the stored observations must match the state before
      // the call.
      EXPECT_EQ(run.progress(), before) << c.why << ", allocation " << failing;
      EXPECT_EQ(run.observations(), c.recorded) << c.why << ", allocation " << failing;
      // The same observation, recorded again once memory is back, goes in.
      EXPECT_NO_THROW(run.record(c.next)) << c.why << ", allocation " << failing;
      EXPECT_EQ(run.progress(), expected.progress()) << c.why << ", allocation " << failing;
      EXPECT_EQ(run.observations(), expected.observations()) << c.why << ", allocation " << failing;
    }
    // Guards against a record that allocated nothing: with failing still 0, no failure was ever
    // injected and the case would prove nothing.
    EXPECT_GT(failing, 0u) << c.why << ": recording allocated nothing that could fail";
  }
}

}  // namespace
}  // namespace quorvex
