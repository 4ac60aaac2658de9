// Prints proto::exe_mtime at start; then, for every line on standard input, prints it again
// beside the executable file's current time, so a test can change the file in between.
#include <cstdio>
#include <iostream>
#include <string>

#include "src/proto/mtime.hpp"

int main() {
  std::cout << proto::exe_mtime() << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    std::cout << proto::exe_mtime() << ' ' << proto::mtime_of("/proc/self/exe") << std::endl;
  }
}
