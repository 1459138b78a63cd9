// The heap use of a stretch of code on the thread that measures it, read
// through the sanitizer allocator's hooks, so that a parser can be held to a
// bound relative to its input, or a hot path to its allocations, while other
// threads (a receiver's sockets, say) allocate freely. Without a sanitizer
// runtime there are no hooks and nothing is measured.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, std::size_t),
                                              void (*freeHook)(const volatile void*)) __attribute__((weak));
std::size_t __sanitizer_get_allocated_size(const volatile void* pointer) __attribute__((weak));
}

namespace quorvex::fuzzing {

class AllocationMeter {
 public:
  AllocationMeter() {
    measuring_ = available();
    current_ = 0;
    peak_ = 0;
    count_ = 0;
  }
  ~AllocationMeter() { measuring_ = false; }
  AllocationMeter(const AllocationMeter&) = delete;
  AllocationMeter& operator=(const AllocationMeter&) = delete;

  // Whether this build has the hooks (installed on first use).
  static bool available() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                                  __sanitizer_install_malloc_and_free_hooks(&allocated, &freed) != 0;
    return installed;
  }
  bool measures() const { return measuring_; }
  // The most bytes held at once since the meter was made, counting only
  // what was allocated since then.
  std::int64_t peakBytes() const { return peak_; }
  std::int64_t allocationCount() const { return count_; }

 private:
  static void allocated(const volatile void*, std::size_t size) {
    if (!measuring_) return;
    current_ += static_cast<std::int64_t>(size);
    peak_ = std::max(peak_, current_);
    count_ += 1;
  }
  static void freed(const volatile void* pointer) {
    if (measuring_ && __sanitizer_get_allocated_size != nullptr) {
      current_ -= static_cast<std::int64_t>(__sanitizer_get_allocated_size(pointer));
    }
  }

  // Per thread: the hooks run on whichever thread allocates.
  static inline thread_local bool measuring_ = false;
  static inline thread_local std::int64_t current_ = 0;
  static inline thread_local std::int64_t peak_ = 0;
  static inline thread_local std::int64_t count_ = 0;
};

}  // namespace quorvex::fuzzing
