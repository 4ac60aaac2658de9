#pragma once
// One gzip member at the fastest level, made while its text is still being written: the text is
// cut into blocks, each deflated on a worker as soon as it is complete, primed with the 32 KiB
// before it and ended on a byte boundary, and the blocks are joined under one CRC (the way pigz
// does it), so every gzip reader takes the result.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace engine::trace {

class GzipWriter {
 public:
  // Deflates on up to `threads` workers of its own; the caller of finish helps.
  explicit GzipWriter(std::size_t threads);
  // Stops the workers, dropping blocks not yet begun, and joins them.
  ~GzipWriter();
  GzipWriter(const GzipWriter&) = delete;
  GzipWriter& operator=(const GzipWriter&) = delete;

  // The next piece of the text: pieces come in order, one call at a time.
  void append(std::string_view piece);

  // The member of every piece appended; the first block's error text when one fails.
  std::expected<std::vector<std::uint8_t>, std::string> finish();

 private:
  struct Job {
    std::size_t index = 0;
    std::string input;       // the window before the block, then the block
    std::size_t primed = 0;  // bytes of `input` that are the window
    bool last = false;
  };
  struct Block {
    std::expected<std::vector<std::uint8_t>, std::string> bytes = std::unexpected(std::string());
    std::uint32_t crc = 0;
    std::size_t length = 0;
  };

  void queue(bool last);
  // Deflates queued jobs until none is left (or, for a worker, until the writer closes).
  void work(bool worker);

  const std::size_t most_workers_;
  std::string filling_;  // the window, then the text of the block being filled
  std::size_t primed_ = 0;

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  std::vector<Block> blocks_;
  std::size_t finished_ = 0;
  bool closed_ = false;
  std::vector<std::jthread> workers_;
};

}  // namespace engine::trace
