#pragma once
// The web remote's shared record: every request works on its own copy, and the copies share
// the places, the file-read permits, the shared buckets, the last settings record, the
// pairing token and the refusal bookkeeping.
#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <semaphore>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "src/web/bucket.hpp"
#include "src/web/commands.hpp"
#include "src/web/refusals.hpp"

namespace web {

inline constexpr std::ptrdiff_t PLACES = 8;
inline constexpr std::ptrdiff_t FILE_READS = 16;

struct Shared {
  explicit Shared(Clock::time_point now);

  std::counting_semaphore<PLACES> places{PLACES};
  SharedBucket default_bucket;
  SharedBucket import_bucket;
  SharedBucket start_bucket;
  SharedBucket connect_bucket;
  std::counting_semaphore<FILE_READS> file_reads{FILE_READS};
  LastSettings last_settings;
  // The pairing token, or why it could be neither read nor made: then every browser is refused.
  std::expected<std::string, std::string> token = std::unexpected(std::string("not read yet"));
  Refusals refusals;
  // Browsers numbered in the order their pumps start.
  std::atomic<std::uint64_t> browsers{0};
};

struct Web {
  std::optional<std::filesystem::path> page_dir;
  boost::asio::ip::tcp::endpoint engine_addr;
  std::shared_ptr<Shared> shared;
  // The pump's own bucket: a rate the engine's broadcast to every client keeps up with.
  double browser_rate = 50.0;
  double browser_cap = 200.0;
  // Heavy commands' own bucket per browser.
  double heavy_rate = 1.0;
  double heavy_cap = 3.0;
  // Where file reads, host-name and interface queries block, away from the workers.
  boost::asio::any_io_executor blocking;
};

// A place of `places`, returned when dropped.
class Place {
 public:
  explicit Place(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  Place(Place&&) noexcept = default;
  Place& operator=(Place&&) = delete;
  ~Place() {
    if (shared_) shared_->places.release();
  }

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace web
