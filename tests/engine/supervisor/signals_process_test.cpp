// `korvane --engine --supervise` ended from outside: the stop signals shut its engine and web
// remote down and end it with 0; killed outright, its children still go. Either way nothing of
// it stays on the fixed ports, and the next supervisor starts a full set.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <poll.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "src/web/ports.hpp"
#include "tests/engine/server/engine_process.hpp"
#include "tests/support/out_of_memory.hpp"

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

// The limit for the whole set to be gone after the signal.
constexpr auto GONE_LIMIT = 7s;

// The processes whose parent is `parent`, each held by a pidfd so that a reused pid cannot
// pass for one of them.
std::vector<int> children_of(pid_t parent) {
  std::vector<int> pidfds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    char state = 0;
    pid_t ppid = 0;
    if (!(rest >> state >> ppid) || ppid != parent) continue;
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, std::stoi(name), 0));
    if (pidfd >= 0) pidfds.push_back(pidfd);
  }
  return pidfds;
}

bool ended(int pidfd) {
  pollfd p{pidfd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

// Whether a new process could listen on `port` of `address` now.
bool free_port(const char* address, std::uint16_t port) {
  asio::io_context io;
  tcp::acceptor acceptor(io);
  boost::system::error_code ec;
  const tcp::endpoint endpoint(asio::ip::make_address(address), port);
  acceptor.open(endpoint.protocol(), ec);
  acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  acceptor.bind(endpoint, ec);
  return !ec;
}

bool answers(std::uint16_t port) { return engine::client::connect_loopback(port, 1s).has_value(); }

// A supervisor whose engine has said Hello and whose web remote listens; its two children.
struct FullSet {
  test_support::OwnedChild supervisor;
  std::vector<int> children;
};

FullSet start_full_set(const std::filesystem::path& config) {
  FullSet set{test_engine::start(config, {"--engine", "--supervise"}), {}};
  auto client = test_engine::Client::connect();
  EXPECT_TRUE(client);
  if (client) {
    EXPECT_TRUE(client->line().value_or("").starts_with("Hello("));
  }
  EXPECT_TRUE(test_support::eventually([] { return answers(web::PAGE_PORT); }));
  EXPECT_TRUE(test_support::eventually([&] {
    for (int fd : set.children) ::close(fd);
    set.children = children_of(set.supervisor.pid());
    return set.children.size() == 2;
  }));
  return set;
}

std::string logs_of(const std::filesystem::path& config) {
  std::string all;
  for (const auto& file : std::filesystem::directory_iterator(config / "org.korvane.korvane" / "logs")) {
    std::ifstream in(file.path());
    all.append(std::istreambuf_iterator<char>(in), {});
  }
  return all;
}

class SupervisorEnd : public testing::TestWithParam<int> {};

TEST_P(SupervisorEnd, LeavesNoProcessNorPortAndANewSupervisorStartsAFullSet) {
  if (!test_support::private_network()) GTEST_SKIP() << "network namespaces are refused here";
  const int number = GetParam();
  test_support::TempFolder config{"korvane-supervisor-end"};
  FullSet set = start_full_set(config.path);
  ASSERT_EQ(set.children.size(), 2u);

  ASSERT_EQ(::kill(set.supervisor.pid(), number), 0);
  const auto end = test_engine::ended(set.supervisor, GONE_LIMIT);
  ASSERT_TRUE(end);
  if (number == SIGKILL) {
    EXPECT_EQ(end->signal, SIGKILL);
  } else {
    EXPECT_EQ(end->code, 0) << engine::supervisor::describe(*end);
  }
  EXPECT_TRUE(test_support::eventually(
      [&] {
        for (int child : set.children)
          if (!ended(child)) return false;
        return free_port("127.0.0.1", engine::client::PORT) && free_port("0.0.0.0", web::PAGE_PORT);
      },
      GONE_LIMIT));
  for (int child : set.children) ::close(child);
  // The engine went through its own orderly stop, never a kill: asked through its endpoint by
  // a signalled supervisor, by its own stop signal after a killed one.
  const std::string logs = logs_of(config.path);
  EXPECT_NE(logs.find(number == SIGKILL ? "stop signal: shutting down" : "shutdown asked"), std::string::npos) << logs;
  // Under a sanitizer, the exit that follows the engine's orderly stop (the leak check) can
  // outlast the supervisor's 2 s on a loaded machine: then the orderly stop above is what counts.
  const bool slow_exit = test_support::SANITIZED && logs.find("killing it") != std::string::npos;
  if (!slow_exit) {
    EXPECT_EQ(logs.find("killing it"), std::string::npos) << logs;
  }
  if (number != SIGKILL) {
    EXPECT_NE(logs.find(fmt::format("SIG{}: shutting down the engine, then the page's server", sigabbrev_np(number))),
              std::string::npos)
        << logs;
    if (!slow_exit) {
      EXPECT_NE(logs.find("engine stopped, supervisor exits"), std::string::npos) << logs;
    }
  }

  FullSet next = start_full_set(config.path);
  EXPECT_EQ(next.children.size(), 2u);
  for (int child : next.children) ::close(child);
  auto client = test_engine::Client::connect();
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->write("Shutdown\n"));
  const auto next_end = test_engine::ended(next.supervisor);
  ASSERT_TRUE(next_end);
  EXPECT_EQ(next_end->code, 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, SupervisorEnd, testing::Values(SIGTERM, SIGINT, SIGHUP, SIGKILL),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string("SIG") + sigabbrev_np(info.param);
                         });

}  // namespace
