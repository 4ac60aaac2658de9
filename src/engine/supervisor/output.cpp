/*
 * Turns the engine's piped output into the control's measuring flag. Bytes gather in a string
 * until a newline completes a line, so a report split over two reads is still recognised. Lines
 * other than the two reports are ignored.
 */
#include "src/engine/supervisor/output.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "src/logging/logging.hpp"

namespace engine::supervisor {

namespace {

const logging::Module log{"engine::supervisor"};

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  // The result is a view into `text`, so read_output must finish with it before erasing the line.
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

void measuring(Control& control, bool on) {
  log.info("the engine's run", {{"measuring", on}});
  control.measuring.store(on);
}

}  // namespace

void read_output(Control& control, int fd) {
  std::string pending;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    // Reading "run 1\nru" sets the flag and keeps "ru" for the next read.
    for (std::size_t feed; (feed = pending.find('\n')) != std::string::npos; pending.erase(0, feed + 1)) {
      const auto line = trimmed(std::string_view(pending).substr(0, feed));
      if (line == "run 1") measuring(control, true);
      if (line == "run 0") measuring(control, false);
    }
  }
  ::close(fd);
}

}  // namespace engine::supervisor
