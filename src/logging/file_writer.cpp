#include "src/logging/file_writer.hpp"

#include <pthread.h>

namespace logging {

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
  std::unique_lock lock(mutex_, std::defer_lock);
  if (!lock.try_lock_for(accept)) return false;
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
