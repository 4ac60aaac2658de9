#include "src/engine/project/writer.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <map>
#include <system_error>
#include <thread>

#include "api/client/write_atomic.hpp"
#include "src/engine/trace/project_file.hpp"
#include "src/logging/logging.hpp"
#include "src/logging/repeated_failure.hpp"

namespace engine::project {
namespace fs = std::filesystem;
namespace {

const logging::Module log{"engine::project"};

std::expected<void, std::string> write_atomic(const fs::path& path, std::span<const std::uint8_t> bytes) {
  auto written = api::client::write_atomic(path, std::as_bytes(bytes));
  if (!written) return std::unexpected(written.error().message());
  return {};
}

std::expected<std::vector<std::uint8_t>, std::string> encode(const trace::Session& session) {
  try {
    return trace::encode_project(session);
  } catch (...) { return std::unexpected(std::string("the project could not be encoded")); }
}

using Failures = std::map<fs::path, logging::RepeatedFailure>;

void write_one(Write& w, const Saved& saved, const WriteFile& write_file, Failures& failures) {
  std::optional<std::string> error;
  auto bytes = encode(w.session);
  if (!bytes) {
    error = std::move(bytes.error());
  } else if (auto written = write_file(w.path, *bytes); !written) {
    error = std::move(written.error());
  }
  if (error) {
    error = fmt::format("{}: {}", w.path.native(), *error);
    if (failures[w.path].is_new(*error)) log.warn(fmt::format("not written: {}", *error));
  } else if (auto found = failures.find(w.path); found != failures.end()) {
    failures.erase(found);
  }
  if (!w.ticket) return;
  // The engine's callback must not end the thread that all later saves depend on.
  try {
    saved(std::move(*w.ticket), std::move(error));
  } catch (...) {
    log.error("save outcome not handed over", {{"error", logging::exception_text(std::current_exception())}});
  }
}

// Writes the newest write of each path, at the place of its newest job, then answers the
// batch's flushes: a flush answered means every earlier write is done.
void handle(std::vector<Job>& batch, const Saved& saved, const WriteFile& write_file, Failures& failures) {
  std::map<fs::path, std::size_t> newest;
  for (std::size_t i = 0; i < batch.size(); ++i)
    if (auto* w = std::get_if<job::Write>(&batch[i])) newest[w->write.path] = i;
  std::vector<std::promise<void>> acks;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (auto* w = std::get_if<job::Write>(&batch[i])) {
      if (newest[w->write.path] == i) write_one(w->write, saved, write_file, failures);
    } else {
      acks.push_back(std::move(std::get<job::Flush>(batch[i]).ack));
    }
  }
  for (auto& ack : acks) ack.set_value();
}

void run(channel::Queue<Job>::Receiver jobs, Saved saved, WriteFile write_file) {
  ::pthread_setname_np(::pthread_self(), "project-disk");
  Failures failures;
  // Every job waiting, in arrival order; none once the writer is gone and nothing is left.
  for (auto batch = jobs.recv_all(); !batch.empty(); batch = jobs.recv_all()) {
    // A failure is this batch's alone; its flushes are answered all the same, when their
    // promises go.
    try {
      handle(batch, saved, write_file, failures);
    } catch (...) {
      log.error("project writes failed", {{"error", logging::exception_text(std::current_exception())}});
    }
  }
}

}  // namespace

Writer::Writer(Jobs::Sender jobs, std::jthread thread) : jobs_(std::move(jobs)), thread_(std::move(thread)) {}
Writer::Writer(Writer&& other) noexcept
    : jobs_(std::exchange(other.jobs_, std::nullopt)), thread_(std::move(other.thread_)) {}
Writer& Writer::operator=(Writer&& other) noexcept {
  if (this != &other) {
    jobs_.reset();                       // closes the queue...
    thread_ = std::move(other.thread_);  // ...so this writer's thread ends and is joined
    jobs_ = std::exchange(other.jobs_, std::nullopt);
  }
  return *this;
}
Writer::~Writer() { jobs_.reset(); }

std::expected<Writer, std::string> Writer::spawn(Saved saved) {
  return spawn(std::move(saved), write_atomic);
}

std::expected<Writer, std::string> Writer::spawn(Saved saved, WriteFile write_file) {
  auto [jobs, received] = channel::queue<Job>();
  std::jthread thread;
  try {
    thread = std::jthread(run, std::move(received), std::move(saved), std::move(write_file));
  } catch (const std::system_error&) { return std::unexpected(std::string("spawn project disk thread")); }
  return Writer(std::move(jobs), std::move(thread));
}

void Writer::write(Write w) { jobs_->send(job::Write{std::move(w)}); }

bool Writer::flush(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::promise<void> ack;
  std::future<void> answered = ack.get_future();
  jobs_->send(job::Flush{std::move(ack)});
  return answered.wait_until(deadline) == std::future_status::ready;
}

}  // namespace engine::project
