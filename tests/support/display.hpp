#pragma once
// Fixtures of window tests. A private X display: Xvfb on the first free display number, which the
// server itself picks and reports (-displayfd), so parallel tests never collide.
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace test_support {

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

// A private session bus for tests of applications that find each other on it: dbus-daemon,
// which reports its address once it accepts clients; DBUS_SESSION_BUS_ADDRESS is set to it.
class SessionBus {
 public:
  SessionBus();
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  pid_t pid_ = -1;
  std::string error_;
};

// What a window test needs before GTK starts: its own folders for WebKit's caches and data
// (HOME and the XDG folders under a fresh temporary folder), WebKit without compositing, and
// a private display.
class WindowEnvironment {
 public:
  WindowEnvironment();
  const std::filesystem::path& temp() const { return temp_; }
  VirtualDisplay& display() { return display_; }

 private:
  std::filesystem::path temp_;
  VirtualDisplay display_;  // after the environment it starts in
};

}  // namespace test_support
