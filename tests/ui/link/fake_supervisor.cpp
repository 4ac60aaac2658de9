// Stands in for `korvane --engine --supervise` in the engine start test: writes what it was
// started with to the file named by KORVANE_LINK_REPORT and ends.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  const char* report = std::getenv("KORVANE_LINK_REPORT");
  if (!report) return 2;
  // The descriptors the process was given, before it opens any (the listing's own left out).
  std::string fds = "fds";
  DIR* dir = ::opendir("/proc/self/fd");
  const int own = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || std::stoi(name) == own) continue;
    fds += " " + name;
  }
  ::closedir(dir);
  std::ofstream out(std::string(report) + ".part");
  for (int i = 1; i < argc; ++i) out << "arg " << argv[i] << "\n";
  out << "own session " << (::getsid(0) == ::getpid() ? "yes" : "no") << "\n";
  out << fds << "\n";
  for (int fd = 0; fd < 3; ++fd) {
    std::error_code ec;
    out << "fd " << fd << " "
        << std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string() << "\n";
  }
  struct sigaction pipe {};
  ::sigaction(SIGPIPE, nullptr, &pipe);
  sigset_t blocked;
  ::sigprocmask(SIG_BLOCK, nullptr, &blocked);
  out << "sigpipe " << (pipe.sa_handler == SIG_DFL ? "default" : "changed") << "\n";
  out << "sigusr1 " << (::sigismember(&blocked, SIGUSR1) ? "blocked" : "open") << "\n";
  out.close();
  std::filesystem::rename(std::string(report) + ".part", report);
  return 0;
}
