// Counts the heap allocations of one thread, so that a hot path can be held
// to none while other threads (a receiver's sockets, say) allocate freely.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, std::size_t),
                                              void (*freeHook)(const volatile void*)) __attribute__((weak));
}

namespace quorvex::allocation_test {

// Counts the calling thread's allocations while it lives, read through the
// sanitizer allocator's hooks (malloc and operator new alike). Without a
// sanitizer runtime there are no hooks and measures() is false.
class ThreadAllocationCount {
 public:
  ThreadAllocationCount() {
    count_ = 0;
    counting_ = true;
  }
  ~ThreadAllocationCount() { counting_ = false; }
  ThreadAllocationCount(const ThreadAllocationCount&) = delete;
  ThreadAllocationCount& operator=(const ThreadAllocationCount&) = delete;

  static bool measures() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                                  __sanitizer_install_malloc_and_free_hooks(&allocated, &freed) != 0;
    return installed;
  }
  std::int64_t count() const { return count_; }

 private:
  static void allocated(const volatile void*, std::size_t) {
    if (counting_) count_ += 1;
  }
  static void freed(const volatile void*) {}

  static inline thread_local bool counting_ = false;
  static inline thread_local std::int64_t count_ = 0;
};

}  // namespace quorvex::allocation_test
