// The replaced operator new and delete behind tests/support/allocations.hpp. Every block
// carries a header with its size and the counting it was taken in, so a block taken before
// counting began and freed during it changes nothing.
#include "tests/support/allocations.hpp"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include <pthread.h>

namespace {

struct Header {
  std::size_t size;
  std::size_t epoch;  // the counting it was taken in, 0 for none
};
static_assert(sizeof(Header) == 16);

struct Counter {
  std::size_t epoch = 0;  // the current counting's number
  bool on = false;
  std::size_t limit = 0;
  std::size_t held = 0;
  std::size_t peak = 0;
  std::size_t count = 0;
};
thread_local Counter counter;
// Numbers of countings, unique across threads.
std::atomic<std::size_t> last_epoch{0};

// Counting on the threads a ThreadAllocations names; the prefix is null when none counts.
std::atomic<const char*> thread_prefix{nullptr};
std::atomic<std::size_t> thread_count{0};

void count_if_named_thread() {
  const char* prefix = thread_prefix.load(std::memory_order_acquire);
  if (prefix == nullptr) return;
  char name[16] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) == 0 &&
      std::strncmp(name, prefix, std::strlen(prefix)) == 0)
    thread_count.fetch_add(1, std::memory_order_relaxed);
}

// The header sits just before the block, `offset` bytes (at least its own size, a multiple
// of the alignment) after the start of the underlying allocation.
void* take(std::size_t size, std::size_t align, bool nothrow) {
  const std::size_t offset = align > sizeof(Header) ? align : sizeof(Header);
  count_if_named_thread();
  const bool counted = counter.on;
  if (counted) {
    if (size > counter.limit - counter.held) {
      if (nothrow) return nullptr;
      throw std::bad_alloc();
    }
  }
  void* base = align > alignof(std::max_align_t)
                   ? std::aligned_alloc(align, (offset + size + align - 1) / align * align)
                   : std::malloc(offset + size);
  if (base == nullptr) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  auto* block = static_cast<unsigned char*>(base) + offset;
  auto* h = reinterpret_cast<Header*>(block) - 1;
  h->size = size;
  h->epoch = counted ? counter.epoch : 0;
  if (counted) {
    counter.held += size;
    ++counter.count;
    if (counter.held > counter.peak) counter.peak = counter.held;
  }
  return block;
}

void give(void* p, std::size_t align) {
  if (p == nullptr) return;
  const std::size_t offset = align > sizeof(Header) ? align : sizeof(Header);
  auto* h = static_cast<Header*>(p) - 1;
  if (counter.on && h->epoch == counter.epoch) counter.held -= h->size;
  std::free(static_cast<unsigned char*>(p) - offset);
}

}  // namespace

namespace test_support {

Allocations::Allocations(std::size_t limit) { counter = {++last_epoch, true, limit, 0, 0, 0}; }
Allocations::~Allocations() { counter.on = false; }
std::size_t Allocations::peak() const { return counter.peak; }
std::size_t Allocations::count() const { return counter.count; }

ThreadAllocations::ThreadAllocations(std::string prefix) : prefix_(std::move(prefix)) {
  thread_count = 0;
  thread_prefix.store(prefix_.c_str(), std::memory_order_release);
}
ThreadAllocations::~ThreadAllocations() { thread_prefix.store(nullptr, std::memory_order_release); }
std::size_t ThreadAllocations::count() const { return thread_count.load(); }
void ThreadAllocations::restart() { thread_count = 0; }

}  // namespace test_support

void* operator new(std::size_t n) { return take(n, 0, false); }
void* operator new[](std::size_t n) { return take(n, 0, false); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return take(n, 0, true); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return take(n, 0, true); }
void* operator new(std::size_t n, std::align_val_t a) { return take(n, std::size_t(a), false); }
void* operator new[](std::size_t n, std::align_val_t a) { return take(n, std::size_t(a), false); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return take(n, std::size_t(a), true);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return take(n, std::size_t(a), true);
}
void operator delete(void* p) noexcept { give(p, 0); }
void operator delete[](void* p) noexcept { give(p, 0); }
void operator delete(void* p, std::size_t) noexcept { give(p, 0); }
void operator delete[](void* p, std::size_t) noexcept { give(p, 0); }
void operator delete(void* p, std::align_val_t a) noexcept { give(p, std::size_t(a)); }
void operator delete[](void* p, std::align_val_t a) noexcept { give(p, std::size_t(a)); }
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept { give(p, std::size_t(a)); }
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept { give(p, std::size_t(a)); }
