#include "src/engine/trace/gzip_writer.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

#include "src/engine/trace/zlib_error.hpp"

namespace engine::trace {
namespace {

// Text deflated per block; every block but the first is primed with the window before it.
constexpr std::size_t block_size = std::size_t{256} << 10;
constexpr std::size_t window_size = std::size_t{32} << 10;

// Magic, deflate, no flags, time 0, fastest compression, unknown system.
constexpr std::uint8_t gzip_header[10] = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xff};

void put_le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// One block deflated on its own: primed with the window before it, so it finds the same
// matches a single stream would, and ended on a byte boundary by a sync flush (the last block
// ends the stream instead), so the blocks join into one deflate stream.
std::expected<std::vector<std::uint8_t>, std::string> deflate_block(std::string_view input, std::size_t primed,
                                                                     bool last) {
  z_stream z{};
  int rc = deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) return std::unexpected(zlib_error(z, rc));
  const std::unique_ptr<z_stream, int (*)(z_streamp)> end(&z, deflateEnd);
  const auto* bytes = reinterpret_cast<const Bytef*>(input.data());
  if (primed > 0) {
    rc = deflateSetDictionary(&z, bytes, static_cast<uInt>(primed));
    if (rc != Z_OK) return std::unexpected(zlib_error(z, rc));
  }
  const std::size_t length = input.size() - primed;
  // The bound, with room for the flush's empty stored block, so one call does it all.
  std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(length)) + 16);
  z.next_in = const_cast<Bytef*>(bytes + primed);
  z.avail_in = static_cast<uInt>(length);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  const bool done = last ? rc == Z_STREAM_END : rc == Z_OK && z.avail_in == 0 && z.avail_out > 0;
  if (!done) return std::unexpected(std::string("compression failed"));
  out.resize(out.size() - z.avail_out);
  return out;
}

}  // namespace

GzipWriter::GzipWriter(std::size_t threads) : most_workers_(threads) {}

GzipWriter::~GzipWriter() {
  {
    const std::lock_guard hold(lock_);
    closed_ = true;
    jobs_.clear();
  }
  changed_.notify_all();
}

void GzipWriter::append(std::string_view piece) {
  while (!piece.empty()) {
    const std::size_t take = std::min(piece.size(), block_size - (filling_.size() - primed_));
    if (filling_.capacity() < primed_ + block_size) filling_.reserve(primed_ + block_size);
    filling_.append(piece.substr(0, take));
    piece.remove_prefix(take);
    if (filling_.size() - primed_ == block_size) queue(false);
  }
}

void GzipWriter::queue(bool last) {
  Job job;
  job.primed = primed_;
  job.last = last;
  if (!last) {
    // The next block's window: the end of this one's text (and of its window, when a block
    // could be shorter than a window).
    primed_ = std::min(window_size, filling_.size());
    std::string next;
    next.reserve(primed_ + block_size);
    next.assign(filling_, filling_.size() - primed_);
    job.input = std::exchange(filling_, std::move(next));
  } else {
    job.input = std::move(filling_);
  }
  {
    const std::lock_guard hold(lock_);
    job.index = blocks_.size();
    blocks_.emplace_back();
    jobs_.push_back(std::move(job));
    // The last block is the caller's own: a text of one block starts no thread.
    if (!last && workers_.size() < most_workers_) {
      try {
        workers_.emplace_back([this] { work(true); });
      } catch (const std::system_error&) {
        // The caller of finish deflates what no worker takes.
      }
    }
  }
  changed_.notify_one();
}

void GzipWriter::work(bool worker) {
  for (;;) {
    Job job;
    {
      std::unique_lock hold(lock_);
      if (worker) changed_.wait(hold, [&] { return !jobs_.empty() || closed_; });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    Block block;
    try {
      const std::string_view input = job.input;
      block.bytes = deflate_block(input, job.primed, job.last);
      block.length = input.size() - job.primed;
      block.crc = libdeflate_crc32(0, input.data() + job.primed, block.length);
    } catch (const std::bad_alloc&) {
      block.bytes = std::unexpected(std::string("out of memory"));
    } catch (...) {
      block.bytes = std::unexpected(std::string("compression failed"));
    }
    std::string().swap(job.input);
    {
      const std::lock_guard hold(lock_);
      blocks_[job.index] = std::move(block);
      ++finished_;
    }
    changed_.notify_all();
  }
}

std::expected<std::vector<std::uint8_t>, std::string> GzipWriter::finish() {
  queue(true);
  work(false);
  {
    std::unique_lock hold(lock_);
    changed_.wait(hold, [&] { return finished_ == blocks_.size(); });
    closed_ = true;
  }
  changed_.notify_all();
  workers_.clear();

  std::size_t size = sizeof gzip_header + 8;
  for (const Block& b : blocks_) {
    if (!b.bytes) return std::unexpected(b.bytes.error());
    size += b.bytes->size();
  }
  std::vector<std::uint8_t> out;
  out.reserve(size);
  out.insert(out.end(), std::begin(gzip_header), std::end(gzip_header));
  uLong crc = 0;
  std::size_t length = 0;
  for (const Block& b : blocks_) {
    out.insert(out.end(), b.bytes->begin(), b.bytes->end());
    crc = crc32_combine(crc, b.crc, static_cast<z_off_t>(b.length));
    length += b.length;
  }
  put_le32(out, static_cast<std::uint32_t>(crc));
  put_le32(out, static_cast<std::uint32_t>(length));
  return out;
}

}  // namespace engine::trace
