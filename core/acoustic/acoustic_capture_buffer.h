// The one home of captured microphone audio and of every buffer computed from
// it (window energies, correlations, scores, transforms). Raw audio must not
// outlive its use, so each buffer zero-fills its storage with explicit_bzero,
// which the compiler may not drop as a dead store, before it hands the storage
// back: on release, on destruction and therefore on every exception path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string.h>
#include <type_traits>
#include <utility>

namespace quorvex {

// Where capture buffers take their storage from. Tests inject one that keeps
// the blocks it is given back, to look at what was left in them.
class AcousticCaptureAllocator {
 public:
  // Aligned for any scalar; throws std::bad_alloc when it cannot allocate.
  virtual void* allocate(std::size_t bytes) = 0;
  // Takes back a block from allocate(), already zero-filled.
  virtual void deallocate(void* block, std::size_t bytes) noexcept = 0;

  // The process heap.
  static AcousticCaptureAllocator& heap();

 protected:
  ~AcousticCaptureAllocator() = default;
};

template <class Sample>
class AcousticCaptureBuffer {
  static_assert(std::is_trivially_copyable_v<Sample> && std::is_trivially_destructible_v<Sample>,
                "a wiped buffer holds plain values only");

 public:
  AcousticCaptureBuffer() = default;
  // `count` zero values.
  explicit AcousticCaptureBuffer(std::size_t count, AcousticCaptureAllocator& allocator = AcousticCaptureAllocator::heap())
      : allocator_(&allocator) {
    if (count == 0) return;
    if (count > static_cast<std::size_t>(PTRDIFF_MAX) / sizeof(Sample)) throw std::bad_alloc();
    void* block = allocator.allocate(count * sizeof(Sample));
    samples_ = static_cast<Sample*>(block);
    count_ = count;
    std::uninitialized_value_construct_n(samples_, count_);
  }
  ~AcousticCaptureBuffer() { release(); }

  AcousticCaptureBuffer(AcousticCaptureBuffer&& other) noexcept
      : samples_(std::exchange(other.samples_, nullptr)),
        count_(std::exchange(other.count_, 0)),
        allocator_(other.allocator_) {}
  AcousticCaptureBuffer& operator=(AcousticCaptureBuffer&& other) noexcept {
    if (this != &other) {
      release();
      samples_ = std::exchange(other.samples_, nullptr);
      count_ = std::exchange(other.count_, 0);
      allocator_ = other.allocator_;
    }
    return *this;
  }
  AcousticCaptureBuffer(const AcousticCaptureBuffer&) = delete;
  AcousticCaptureBuffer& operator=(const AcousticCaptureBuffer&) = delete;

  // A zero-filled buffer for values computed from this one, from the same
  // allocator, so that what is derived from a capture is wiped like it.
  template <class Derived>
  AcousticCaptureBuffer<Derived> derive(std::size_t count) const {
    return AcousticCaptureBuffer<Derived>(count, *allocator_);
  }

  std::span<Sample> samples() noexcept { return {samples_, count_}; }
  std::span<const Sample> samples() const noexcept { return {samples_, count_}; }
  Sample* data() noexcept { return samples_; }
  const Sample* data() const noexcept { return samples_; }
  std::size_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }
  Sample& operator[](std::size_t index) noexcept { return samples_[index]; }
  const Sample& operator[](std::size_t index) const noexcept { return samples_[index]; }
  AcousticCaptureAllocator& allocator() const noexcept { return *allocator_; }

  // Zero-fills the values and gives their storage back; the buffer is then empty.
  void release() noexcept {
    if (samples_ == nullptr) return;
    std::size_t bytes = count_ * sizeof(Sample);
    explicit_bzero(samples_, bytes);
    allocator_->deallocate(samples_, bytes);
    samples_ = nullptr;
    count_ = 0;
  }

 private:
  Sample* samples_ = nullptr;
  std::size_t count_ = 0;
  AcousticCaptureAllocator* allocator_ = &AcousticCaptureAllocator::heap();
};

// Microphone samples in full-scale units (±1.0 is full scale).
using AcousticCapture = AcousticCaptureBuffer<float>;

}  // namespace quorvex
