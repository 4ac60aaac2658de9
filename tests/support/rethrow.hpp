#pragma once
// A completion handler for a test's coroutine: its exception leaves the io_context's run(),
// so the test fails with it instead of the coroutine ending unseen.
#include <exception>

namespace test_support {

inline void rethrow(std::exception_ptr error) {
  if (error) std::rethrow_exception(error);
}

}  // namespace test_support
