#pragma once
// The engine's handle on the "project-disk" thread, which encodes and writes project files
// off the engine thread. Only the newest pending write of each file is written; outcomes of
// saves under a project name go back to the engine through the completion callback.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <variant>

#include "channel/queue.hpp"
#include "src/engine/trace/session.hpp"

namespace engine::project {

// What the engine needs to match an outcome with the state it saved; never looked into here.
struct Ticket {
  std::string name;  // the project name saved under, trimmed
  std::uint64_t edits = 0;
  std::uint64_t generation = 0;
  bool autosave = false;  // the autosave, whose failure the engine tries again
  // The command that asked for the save (its connection, 0 for none, and line), so that a
  // failure answers it.
  std::uint64_t connection = 0;
  std::uint32_t line = 0;
  friend bool operator==(const Ticket&, const Ticket&) = default;
};

// One file write: the whole file at `path` becomes `session`.
struct Write {
  std::filesystem::path path;
  trace::Session session;
  std::optional<Ticket> ticket;  // none: no outcome is handed back
};

namespace job {
struct Write {
  project::Write write;
};
// Answered once every job queued before it has been handled.
struct Flush {
  std::promise<void> ack;
};
}  // namespace job

using Job = std::variant<job::Write, job::Flush>;

// Called on the disk thread after each write with a ticket: the error text, none on success.
// A failure is logged once per file and kind, however often the write is tried again.
// An exception it throws is logged; the thread goes on with the next job.
using Saved = std::function<void(Ticket, std::optional<std::string>)>;
// Replaces a file with exactly the bytes, or gives the error text.
using WriteFile = std::function<std::expected<void, std::string>(const std::filesystem::path&,
                                                                 std::span<const std::uint8_t>)>;

// How long flush waits for the disk thread unless told otherwise.
inline constexpr std::chrono::milliseconds flush_wait{3000};

class Writer {
 public:
  // Starts "project-disk", writing through api::client::write_atomic.
  static std::expected<Writer, std::string> spawn(Saved saved);
  // The same with another way of writing a file.
  static std::expected<Writer, std::string> spawn(Saved saved, WriteFile write_file);

  Writer(Writer&&) noexcept;
  // Closes the queue of this writer and joins its thread, as the destructor does.
  Writer& operator=(Writer&&) noexcept;
  // Jobs already queued are still handled: the thread is joined after them, so whatever was
  // written before the drop is on the disk (or has failed) once it returns.
  ~Writer();

  // Queues the write and returns at once.
  void write(Write w);
  // Waits until everything queued before has reached the disk or failed, at most `limit`;
  // true when it has.
  bool flush(std::chrono::milliseconds limit = flush_wait);

 private:
  // One sender, the engine thread; the disk thread takes everything waiting as one batch.
  using Jobs = channel::Queue<Job>;
  Writer(Jobs::Sender jobs, std::jthread thread);
  std::optional<Jobs::Sender> jobs_;  // none once closed
  std::jthread thread_;  // "project-disk"; after the queue, so it is joined before the queue goes
};

}  // namespace engine::project
