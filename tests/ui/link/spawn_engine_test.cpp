// Starting the engine: the child is this build's supervisor role in a session of its own, with
// nothing of the window's but its environment, and is reaped when it ends.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "src/ui/link/spawn_engine.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/ui/link/window.hpp"

namespace {

TEST(SpawnEngine, TheChildGetsItsOwnSessionNullStreamsNoOtherDescriptorAndDefaultSignals) {
  test_support::TempFolder folder("korvane-spawn");
  const auto report = folder.path / "report";
  ::setenv("KORVANE_LINK_REPORT", report.c_str(), 1);
  // What the window's process has that the engine must not inherit.
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
  const int inherited = ::open("/dev/zero", O_RDONLY);  // not close-on-exec
  ASSERT_GE(inherited, 3);

  link_test::log_capture().take();
  ui::link::spawn_engine(std::filesystem::path(FAKE_SUPERVISOR));
  ::close(inherited);
  ASSERT_TRUE(test_support::eventually([&] { return std::filesystem::exists(report); }));
  std::stringstream text;
  text << std::ifstream(report).rdbuf();
  EXPECT_EQ(text.str(),
            "arg --engine\narg --supervise\nown session yes\nfds 0 1 2\n"
            "fd 0 /dev/null\nfd 1 /dev/null\nfd 2 /dev/null\nsigpipe default\nsigusr1 open\n");

  pid_t pid = 0;
  for (const auto& e : link_test::log_capture().take())
    if (e.message.starts_with("started engine supervisor, pid ")) pid = std::stoi(e.message.substr(31));
  ASSERT_GT(pid, 0);
  // Reaped by the link's own waiter: the pid is gone, not a zombie.
  EXPECT_TRUE(test_support::eventually([&] { return ::kill(pid, 0) != 0; }));
}

TEST(SpawnEngine, AnExecutableThatCannotRunIsLogged) {
  link_test::log_capture().take();
  ui::link::spawn_engine(std::filesystem::path("/nonexistent/korvane"));
  const auto events = link_test::log_capture().take();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].message, "no engine helper in this build: starting the engine as a child");
  EXPECT_TRUE(events[1].message.starts_with("failed to start the engine: No such file or directory"))
      << events[1].message;
}

}  // namespace
