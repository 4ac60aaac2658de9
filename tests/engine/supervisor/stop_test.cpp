// The agent's requests to the engine and the engine's run lines, against a fake engine peer
// on a loopback port of the system's choosing.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>

#include "src/engine/supervisor/output.hpp"
#include "src/engine/supervisor/control.hpp"
#include "src/engine/supervisor/stop.hpp"
#include "tests/support/eventually.hpp"

namespace engine::supervisor {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

// Accepts one connection and gives back its first line.
struct FakeEngine {
  // Declared before the acceptor, which is built on it and must be destroyed first.
  asio::io_context io;
  // Port 0 lets the system choose. The acceptor listens from construction, so a job may connect
  // before first_line() accepts.
  tcp::acceptor acceptor{io, {asio::ip::make_address("127.0.0.1"), 0}};
  std::uint16_t port() const { return acceptor.local_endpoint().port(); }
  // Blocks until a peer connects and sends a newline. It returns all that was buffered, so bytes
  // read past the first line would fail the comparison too. The socket closes on return.
  std::string first_line() {
    tcp::socket socket = acceptor.accept();
    asio::streambuf buffer;
    asio::read_until(socket, buffer, '\n');
    return std::string(asio::buffers_begin(buffer.data()), asio::buffers_end(buffer.data()));
  }
};

TEST(EngineOutput, OnlyTheTwoRunLinesCountWhateverBlanksSurroundThem) {
  struct Case {
    const char* text;
    bool before, after;
  };
  // Each case starts from the opposite of the expected value where a change is due. "run 10" must
  // not pass for "run 1", and "run 0" without its newline leaves the flag true.
  for (const Case& c : {Case{"run 1\n", false, true}, Case{"  run 1\r\n", false, true},
                        Case{"\trun 0 \n", true, false}, Case{"run 10\nrun\nRun 1\n", false, false},
                        Case{"run 0", true, true}, Case{"noise\nrun 1\nmore", false, true}}) {
    Control control;
    control.measuring.store(c.before);
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const std::string text = c.text;
    // The text is small enough for the pipe to hold with no reader yet; closing the write end then
    // gives read_output its end of input.
    ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fds[1]);
    read_output(control, fds[0]);
    EXPECT_EQ(control.measuring.load(), c.after) << c.text;
  }
}

TEST(StopJobs, ARequestWhileOneOfTheSameKindRunsIsDropped) {
  JobSlot slot;
  std::promise<void> gate;
  auto opened = gate.get_future().share();
  std::atomic<int> runs{0};
  // The job stays inside until the gate opens, which keeps the slot busy for the second request.
  one_at_a_time(slot, [&, opened] {
    ++runs;
    opened.wait();
  });
  one_at_a_time(slot, [&] { ++runs; });
  EXPECT_TRUE(slot.busy.load());
  gate.set_value();
  EXPECT_TRUE(test_support::eventually([&] { return !slot.busy.load(); }));
  // Checked after the slot is free again: a request that had been queued rather than dropped would
  // make this 2.
  EXPECT_EQ(runs.load(), 1);
  one_at_a_time(slot, [&] { ++runs; });
  // Waiting for busy to clear as well keeps slot and runs alive until the job is done with them.
  EXPECT_TRUE(test_support::eventually([&] { return runs.load() == 2 && !slot.busy.load(); }));
}

TEST(StopJobs, StopMeasurementWritesTheStopLineAndWaitsOnlyWhileMeasuring) {
  FakeEngine engine;
  Control control;
  // Runs on its own thread because first_line() blocks this one. The port is read before that
  // thread starts.
  auto job = std::async(std::launch::async, [&control, port = engine.port()] { stop_measurement_job(control, port); });
  EXPECT_EQ(engine.first_line(), "Stop\n");
  EXPECT_EQ(job.wait_for(5s), std::future_status::ready);
}

TEST(StopJobs, StopEngineShutsTheEngineDownThroughItsEndpoint) {
  FakeEngine engine;
  Control control;
  auto job = std::async(std::launch::async, [&control, port = engine.port()] { stop_engine_job(control, port); });
  EXPECT_EQ(engine.first_line(), "Shutdown\n");  // the peer closes as it leaves
  EXPECT_EQ(job.wait_for(5s), std::future_status::ready);
}

TEST(StopJobs, NoEngineAnswering) {
  tcp::endpoint free_port;
  {
    // The probe closes at the end of this block, leaving a port on which nothing listens.
    asio::io_context io;
    tcp::acceptor probe{io, {asio::ip::make_address("127.0.0.1"), 0}};
    free_port = probe.local_endpoint();
  }
  Control control;
  const auto before = std::chrono::steady_clock::now();
  stop_measurement_job(control, free_port.port());
  stop_engine_job(control, free_port.port());
  // One limit covers both jobs, so neither may sit waiting for an engine that refuses the
  // connection.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
}

}  // namespace
}  // namespace engine::supervisor
