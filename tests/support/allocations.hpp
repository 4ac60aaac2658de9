#pragma once
// Heap use of the calling thread, counted through the process's operator new: the peak of the
// bytes it holds while counting, and a limit past which operator new fails with bad_alloc.
// Link test_support_allocations to replace operator new and delete in a test executable.
#include <cstddef>
#include <limits>
#include <string>

namespace test_support {

class Allocations {
 public:
  // Counts from here on (on this thread), refusing allocations that would hold more than
  // `limit` bytes at once.
  explicit Allocations(std::size_t limit = std::numeric_limits<std::size_t>::max());
  ~Allocations();
  Allocations(const Allocations&) = delete;
  Allocations& operator=(const Allocations&) = delete;

  // Most bytes held at once since counting began, by blocks taken while counting.
  std::size_t peak() const;
  // Blocks taken while counting.
  std::size_t count() const;
};

// Blocks taken on other threads, picked by name: every thread whose name starts with
// `prefix` counts from here on (aligned and nothrow ones included). One at a time.
class ThreadAllocations {
 public:
  explicit ThreadAllocations(std::string prefix);
  ~ThreadAllocations();
  ThreadAllocations(const ThreadAllocations&) = delete;
  ThreadAllocations& operator=(const ThreadAllocations&) = delete;

  // Blocks taken on those threads since counting began or since the last restart.
  std::size_t count() const;
  void restart();

 private:
  std::string prefix_;
};

}  // namespace test_support
