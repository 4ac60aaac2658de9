#include "src/engine/settings/preference_file.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "api/client/read_file.hpp"
#include "api/client/write_atomic.hpp"
#include "src/kvn/unicode.hpp"
#include "src/logging/logging.hpp"

namespace engine::settings::detail {
namespace {

const logging::Module log{"engine::settings"};

std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

std::string shown(const std::filesystem::path& path) {
  // Paths appear in the log as text; bytes that are not UTF-8 are replaced.
  return kvn::detail::lossy_utf8(path.native());
}

std::filesystem::path bad_copy_of(const std::filesystem::path& path) {
  auto copy = path;
  copy.replace_extension(".kvn.bad");
  return copy;
}

// An unreadable file is kept beside it as well as a malformed one: the next save writes the
// defaults over it. A folder or another entry that is no file is never written over.
void log_unreadable(const std::filesystem::path& path, std::string_view label, std::string_view reason) {
  std::string message = fmt::format("{} unreadable, using defaults: {}", label, reason);
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) {
    const auto copy = bad_copy_of(path);
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing, ec);
    message +=
        ec ? fmt::format(" (copy failed: {})", ec.message()) : fmt::format("; kept as {}", shown(copy));
  }
  log.warn(message);
}

}  // namespace

std::optional<std::string> read_preference_text(const std::filesystem::path& path, std::string_view label) {
  auto text = api::client::read_file(path, max_preference_file);
  if (!text) {
    if (text.error() == std::errc::no_such_file_or_directory) {
      log.info(fmt::format("no {} found, using defaults", label));
    } else {
      log_unreadable(path, label, text.error().message());
    }
    return std::nullopt;
  }
  if (!kvn::detail::is_utf8(*text)) {
    log_unreadable(path, label, "stream did not contain valid UTF-8");
    return std::nullopt;
  }
  return std::move(*text);
}

void keep_malformed(const std::filesystem::path& path, std::string_view label, std::string_view error) {
  const auto copy = bad_copy_of(path);
  std::error_code ec;
  std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    log.warn(fmt::format("{}: {}; using defaults (copy failed: {})", label, error, ec.message()));
  } else {
    log.warn(fmt::format("{}: {}; kept as {}, using defaults", label, error, shown(copy)));
  }
}

void log_loaded(std::string_view label) { log.info(fmt::format("{} loaded", label)); }

std::expected<void, std::string> write_preference_text(const std::filesystem::path& path,
                                                       const std::string& text) {
  if (auto done = api::client::write_atomic(path, text); !done)
    return std::unexpected(not_saved(path, done.error().message()));
  return {};
}

std::expected<bool, std::string> create_preference_text(const std::filesystem::path& path,
                                                        const std::string& text) {
  // Written whole under a name of its own, then linked to the final name: a link never
  // replaces what is there, so an existing file is never touched, nor a half-written one left.
  auto temp = path;
  temp += fmt::format(".{}.new", ::getpid());
  if (auto done = api::client::write_atomic(temp, text); !done) return std::unexpected(done.error().message());
  const int linked = ::link(temp.c_str(), path.c_str());
  const int error = errno;
  ::unlink(temp.c_str());
  if (linked == 0) return true;
  if (error == EEXIST) return false;
  return std::unexpected(system_text(error));
}

std::string not_saved(const std::filesystem::path& path, std::string_view error) {
  return fmt::format("{} not saved: {}", shown(path), error);
}

void log_not_saved(std::string_view message) { log.error(message); }

}  // namespace engine::settings::detail

namespace engine::settings {

bool absent(const std::filesystem::path& path) {
  std::error_code ec;
  (void)std::filesystem::status(path, ec);
  return ec == std::errc::no_such_file_or_directory;
}

bool present(const std::filesystem::path& path) {
  std::error_code ec;
  (void)std::filesystem::status(path, ec);
  return !ec;
}

}  // namespace engine::settings
