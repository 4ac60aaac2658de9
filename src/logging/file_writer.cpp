#include "src/logging/file_writer.hpp"

#include <pthread.h>

#include <thread>

namespace logging {

namespace {

// How often a stop looks again for the lock a busy writer holds.
constexpr std::chrono::milliseconds lock_poll{1};

}  // namespace

FileWriter::~FileWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  // The writer thread, if any, is joined as the member goes.
}

void FileWriter::start() {
  thread_ = std::jthread([this] { run(); });
}

void FileWriter::push(std::chrono::system_clock::time_point time, std::string line) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    if (queue_.size() >= queue_lines) queue_.pop_front();
    queue_.push_back({time, std::move(line)});
  }
  wake_.notify_one();
}

bool FileWriter::stop(std::chrono::milliseconds accept, std::chrono::milliseconds finish) {
  // Polled rather than a timed lock: glibc's timed lock call is one ThreadSanitizer cannot see,
  // and it would then report every access made under this lock.
  std::unique_lock lock(mutex_, std::defer_lock);
  const auto until = std::chrono::steady_clock::now() + accept;
  while (!lock.try_lock()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(lock_poll);
  }
  stopping_ = true;
  wake_.notify_one();
  return ended_.wait_for(lock, finish, [this] { return finished_; });
}

void FileWriter::run() {
  ::pthread_setname_np(::pthread_self(), "log writer");
  std::deque<Entry> batch;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) {
        finished_ = true;
        file_.reset();
        ended_.notify_all();
        return;
      }
      batch.swap(queue_);
    }
    for (const Entry& e : batch) file_->write(e.time, e.line);
    batch.clear();
  }
}

}  // namespace logging
