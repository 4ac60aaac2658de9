// Stands in for this executable's roles in the supervisor's tests: with --engine and
// --supervise it is the real supervisor, whose children are this same program; with --engine
// a fake engine and with --web a fake web remote, both following the plan in $KV_FAKE_DIR.
//
// Every start appends "<pid> <monotonic ns>" to engine.starts or web.starts. The n-th engine
// follows line n of engine.plan (its last line once the plan runs out): "exit <code>", or
// "wait" (runs until killed). The fake web remote runs until its standard input ends; with
// "kill-engine" in web.plan the first one kills the first engine as soon as both have started.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "src/engine/supervisor/supervise.hpp"
#include "src/logging/logging.hpp"

namespace {

bool has(int argc, char** argv, std::string_view wanted) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] == wanted) return true;
  return false;
}

// The number of starts recorded, this one included.
std::size_t record_start(const std::string& file) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  {
    std::ofstream out(file, std::ios::app);
    out << ::getpid() << ' ' << (now.tv_sec * 1'000'000'000LL + now.tv_nsec) << '\n' << std::flush;
  }
  std::ifstream in(file);
  std::size_t lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

int fake_engine(const std::string& dir) {
  const std::size_t n = record_start(dir + "/engine.starts");
  std::ifstream in(dir + "/engine.plan");
  std::vector<std::string> plan;
  for (std::string line; std::getline(in, line);) plan.push_back(line);
  const std::string step = plan.empty() ? "wait" : plan[std::min(n, plan.size()) - 1];
  if (step.starts_with("exit ")) return std::atoi(step.c_str() + 5);
  for (;;) ::pause();
}

// The first engine's pid once it has recorded its start.
pid_t first_engine(const std::string& dir) {
  for (;;) {
    std::ifstream in(dir + "/engine.starts");
    long long pid = 0, ns = 0;
    if (in >> pid >> ns) return static_cast<pid_t>(pid);
    ::usleep(1000);
  }
}

int fake_web(const std::string& dir) {
  const std::size_t n = record_start(dir + "/web.starts");
  std::string plan;
  std::getline(std::ifstream(dir + "/web.plan"), plan);
  if (n == 1 && plan == "kill-engine") ::kill(first_engine(dir), SIGKILL);
  char buffer[256];
  while (::read(0, buffer, sizeof buffer) > 0) {}
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  const char* dir = std::getenv("KV_FAKE_DIR");
  if (has(argc, argv, "--engine") && has(argc, argv, "--supervise")) {
    auto guard = logging::init_logging("korvane-supervisor");
    return engine::supervisor::supervise();
  }
  if (dir == nullptr) return 2;
  if (has(argc, argv, "--engine")) return fake_engine(dir);
  if (has(argc, argv, "--web")) return fake_web(dir);
  return 2;
}
