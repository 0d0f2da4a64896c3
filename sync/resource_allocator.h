#pragma once

#include <cstddef>
#include <memory_resource>
#include <type_traits>

#if defined(__SANITIZE_ADDRESS__)
#define TESSARY_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSARY_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(TESSARY_ADDRESS_SANITIZER)
// AddressSanitizer's own (sanitizer/asan_interface.h, whose GCC version defines __has_feature).
extern "C" void __asan_unpoison_memory_region(void const volatile* address, std::size_t size);
#endif

namespace tessary {

// An allocator that takes its memory from a memory resource (a pool) and goes along with its
// container's moves, swaps and assignments, which std::pmr::polymorphic_allocator does not: the
// containers that hold it can be moved and swapped as with the standard allocator. All containers
// that exchange elements this way must share one resource.
template <typename T>
class ResourceAllocator {
 public:
  using value_type = T;
  using propagate_on_container_copy_assignment = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;

  ResourceAllocator(std::pmr::memory_resource* resource) noexcept : resource_(resource) {}
  template <typename U>
  ResourceAllocator(const ResourceAllocator<U>& other) noexcept : resource_(other.resource()) {}

  T* allocate(std::size_t count) {
    void* block = resource_->allocate(count * sizeof(T), alignof(T));
#if defined(TESSARY_ADDRESS_SANITIZER)
    // A pool hands out again what a container gave back, and containers mark the parts of their
    // blocks they do not use (absl's tree nodes do) as out of bounds for AddressSanitizer.
    __asan_unpoison_memory_region(block, count * sizeof(T));
#endif
    return static_cast<T*>(block);
  }
  void deallocate(T* block, std::size_t count) noexcept { resource_->deallocate(block, count * sizeof(T), alignof(T)); }

  std::pmr::memory_resource* resource() const noexcept { return resource_; }

  template <typename U>
  friend bool operator==(const ResourceAllocator& a, const ResourceAllocator<U>& b) noexcept {
    return a.resource() == b.resource();
  }

 private:
  std::pmr::memory_resource* resource_;
};

}  // namespace tessary
