#pragma once
// Benchmarks that take the engine's fixed port run in a network namespace of their own. WebKit's
// library starts a thread as it loads, before the program could enter one itself, so the program
// starts itself again under the tests' namespace script.
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace window_bench {

// Whether this process is in a user namespace of its own (its uid map is not the whole range).
inline bool in_own_namespace() {
  std::ifstream map("/proc/self/uid_map");
  const std::string text((std::istreambuf_iterator<char>(map)), std::istreambuf_iterator<char>());
  return text.find("4294967295") == std::string::npos;
}

// Runs before main: the program again inside the namespaces (this process is replaced), once.
// False where namespaces are refused: the engine's port is then the machine's.
inline const bool private_port = [] {
  constexpr const char* MARK = "KORVANE_BENCH_RESTARTED";
  if (::getenv(MARK)) return in_own_namespace();
  std::ifstream cmdline("/proc/self/cmdline");
  char exe[4096] = {};
  if (::readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) return false;
  std::vector<std::string> args{IN_PRIVATE_NETWORK, exe};
  std::string arg;
  std::getline(cmdline, arg, '\0');  // the name it was started by: its path stands for it
  while (std::getline(cmdline, arg, '\0')) args.push_back(arg);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::setenv(MARK, "1", 1);
  ::execv(argv[0], argv.data());
  return false;
}();

}  // namespace window_bench
