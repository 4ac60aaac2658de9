#pragma once
// A private X display for window tests: Xvfb on the first free display number, which the
// server itself picks and reports (-displayfd), so parallel tests never collide.
#include <sys/types.h>

#include <string>

namespace shell_test {

class VirtualDisplay {
 public:
  // Starts Xvfb and sets DISPLAY; `error()` says why when it could not.
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
  std::string error_;
};

}  // namespace shell_test
