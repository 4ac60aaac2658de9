// Children started by the supervisor, on /bin/sh: their standard descriptors, nothing else of
// ours inherited, a start that fails with the system's reason, and how an end is told.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "src/engine/supervisor/child.hpp"

namespace engine::supervisor {
namespace {

using namespace std::chrono_literals;

// Each test starts a shell script through spawn() and lets its exit code or output report what the
// child saw. The Child is then finished through ended(), which waits before it reaps. Reading here
// stops at end of file or on an error, so a pipe is drained only once all its writers have closed
// it.
std::string read_all(int fd) {
  std::string all;
  char buffer[256];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<std::size_t>(n));
  return all;
}

// A failed wait marks the test failed but still returns an empty Ended, so the caller's own checks
// run on instead of reading a missing value.
Ended ended(Child& child) {
  auto end = child.wait();
  EXPECT_TRUE(end) << end.error();
  child.reap();
  return end.value_or(Ended{});
}

TEST(Spawn, OutputPipedChildWritesToUsAndInheritsNoOtherDescriptor) {
  // Not close-on-exec: only the child's own closing keeps it out.
  const int stray = ::open("/dev/null", O_RDONLY);
  // Numbers 0 to 2 exist in the child anyway, so a stray there would prove nothing.
  ASSERT_GE(stray, 3);
  const std::string script = "echo ran; [ -e /proc/$$/fd/" + std::to_string(stray) + " ] && echo leaked; exit 4";
  auto child = spawn("/bin/sh", {"-c", script}, Stdio::output_piped);
  ::close(stray);
  ASSERT_TRUE(child) << child.error();
  const int out = child->take_pipe();
  EXPECT_EQ(read_all(out), "ran\n");
  ::close(out);
  const Ended end = ended(*child);
  EXPECT_EQ(end.code, 4);
  EXPECT_EQ(describe(end), "exit code 4");
}

TEST(Spawn, InputPipedChildReadsUsUntilItsInputClosesAndWritesNowhere) {
  // Exit 5 tells of an output other than /dev/null; 7 is reached only after cat sees its input
  // end.
  auto child = spawn("/bin/sh", {"-c", "[ \"$(readlink /proc/$$/fd/1)\" = /dev/null ] || exit 5; cat >/dev/null; exit 7"},
                     Stdio::input_piped);
  ASSERT_TRUE(child) << child.error();
  EXPECT_FALSE(child->ended_within(200ms)) << "it waits for its input";
  child->close_pipe();
  EXPECT_TRUE(child->ended_within(10s));
  EXPECT_EQ(ended(*child).code, 7);
}

TEST(Spawn, AKilledChildEndsBySignalAndAMissingProgramIsTheSystemsReason) {
  // exec puts sleep in the shell's place, so the kill hits it directly and leaves no grandchild
  // behind.
  auto child = spawn("/bin/sh", {"-c", "exec sleep 30"}, Stdio::output_piped);
  ASSERT_TRUE(child) << child.error();
  ASSERT_TRUE(child->kill());
  const Ended end = ended(*child);
  EXPECT_EQ(end.code, std::nullopt);
  EXPECT_EQ(describe(end), "signal 9");

  const auto missing = spawn("/nonexistent/korvane", {"--engine"}, Stdio::output_piped);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace engine::supervisor
