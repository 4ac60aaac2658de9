#pragma once
// Heap use of the calling thread, counted through the process's operator new: the peak of the
// bytes it holds while counting, and a limit past which operator new fails with bad_alloc.
// Link test_support_allocations to replace operator new and delete in a test executable.
#include <cstddef>
#include <limits>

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

}  // namespace test_support
