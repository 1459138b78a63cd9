#include "core/acoustic/acoustic_capture_buffer.h"

#include <mutex>
#include <vector>

namespace quorvex {

namespace {

// Blocks come back zero-filled, so keeping a few for the next detection keeps
// nothing of any capture. It spares the fresh pages that the C library maps
// and unmaps around every large block, whose faults cost more than the
// transforms of a 3 s capture.
class HeapCaptureAllocator final : public AcousticCaptureAllocator {
 public:
  HeapCaptureAllocator() { kept_.reserve(keptBlockLimit); }

  void* allocate(std::size_t bytes) override {
    {
      std::lock_guard lock(mutex_);
      for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
        if (it->bytes == bytes) {
          void* block = it->block;
          keptBytes_ -= bytes;
          kept_.erase(std::next(it).base());
          return block;
        }
      }
    }
    return ::operator new(bytes);
  }

  void deallocate(void* block, std::size_t bytes) noexcept override {
    std::lock_guard lock(mutex_);
    if (bytes > keptByteLimit) {
      ::operator delete(block);
      return;
    }
    // The most recent blocks stay: a caller repeats the sizes it just used.
    while (!kept_.empty() && (kept_.size() == keptBlockLimit || keptBytes_ + bytes > keptByteLimit)) {
      ::operator delete(kept_.front().block);
      keptBytes_ -= kept_.front().bytes;
      kept_.erase(kept_.begin());
    }
    kept_.push_back({block, bytes});
    keptBytes_ += bytes;
  }

 private:
  static constexpr std::size_t keptBlockLimit = 16;
  static constexpr std::size_t keptByteLimit = std::size_t{32} << 20;

  struct Kept {
    void* block;
    std::size_t bytes;
  };
  std::mutex mutex_;
  std::vector<Kept> kept_;
  std::size_t keptBytes_ = 0;
};

}  // namespace

AcousticCaptureAllocator& AcousticCaptureAllocator::heap() {
  // Never destroyed: buffers with static lifetime may give blocks back during exit.
  static auto* allocator = new HeapCaptureAllocator;
  return *allocator;
}

}  // namespace quorvex
