#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "src/logging/daily_file.hpp"

namespace logging {

// Most lines waiting for the writer; a full queue drops its oldest line.
inline constexpr std::size_t queue_lines = 128'000;

// The queue of complete lines in front of the log file and its one writer thread. Callers
// only ever take a short lock; the disk is touched by the writer thread alone. Not the channel
// library's queue: a full queue drops its oldest line rather than refusing the newest, and
// stop waits a bounded time for the writer to take the request and to end.
class FileWriter {
 public:
  explicit FileWriter(std::unique_ptr<DailyFile> file) : file_(std::move(file)) {}
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;
  // Writes out what is queued and joins the writer thread, however long the disk takes.
  ~FileWriter();

  // Starts the writer thread (once); throws std::system_error when it cannot be started.
  void start();

  // Queues one line; after stop the line is dropped.
  void push(std::chrono::system_clock::time_point time, std::string line);

  // Asks the writer to write out what is queued and end: waits at most `accept` for the
  // request to be taken and at most `finish` for the writer to end. True when it ended in
  // time; a writer still busy then goes on until its queue is written.
  bool stop(std::chrono::milliseconds accept, std::chrono::milliseconds finish);

 private:
  struct Entry {
    std::chrono::system_clock::time_point time;
    std::string line;
  };

  void run();

  std::unique_ptr<DailyFile> file_;  // the writer thread's alone
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable ended_;
  std::deque<Entry> queue_;
  bool stopping_ = false;
  bool finished_ = false;
  std::jthread thread_;  // last: it ends before the state it uses
};

}  // namespace logging
