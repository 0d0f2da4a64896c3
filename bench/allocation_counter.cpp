#include "bench/allocation_counter.h"

#include <errno.h>
#include <stddef.h>

#include <atomic>

// glibc's own allocator, under the names it exports beside the public ones.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);
}

namespace {
std::atomic<std::uint64_t> calls{0};

void count() { calls.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

namespace tessary::bench {

std::uint64_t allocationCalls() { return calls.load(std::memory_order_relaxed); }

}  // namespace tessary::bench

// Defined in the program, these take the place of the C library's for every library it loads.
extern "C" {

void* malloc(size_t size) {
  count();
  return __libc_malloc(size);
}

void* calloc(size_t count_, size_t size) {
  count();
  return __libc_calloc(count_, size);
}

void* realloc(void* block, size_t size) {
  count();
  return __libc_realloc(block, size);
}

void* memalign(size_t alignment, size_t size) {
  count();
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
  count();
  return __libc_memalign(alignment, size);
}

void* valloc(size_t size) {
  count();
  return __libc_valloc(size);
}

void* pvalloc(size_t size) {
  count();
  return __libc_pvalloc(size);
}

int posix_memalign(void** block, size_t alignment, size_t size) {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  count();
  void* made = __libc_memalign(alignment, size);
  if (!made && size != 0) return ENOMEM;
  *block = made;
  return 0;
}

}  // extern "C"
