#include "src/logging/logging.hpp"

#include <gio/gio.h>
#include <pthread.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cxxabi.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <list>
#include <mutex>
#include <thread>
#include <typeinfo>
#include <vector>

#include "api/client/product.hpp"
#include "src/logging/daily_file.hpp"
#include "src/logging/file_writer.hpp"
#include "src/logging/line_format.hpp"

namespace logging {
namespace {

constexpr auto stop_accept = std::chrono::milliseconds(100);
constexpr auto stop_finish = std::chrono::seconds(1);

const Module log_here{"logging"};

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::error:
      return spdlog::level::err;
    case Level::warn:
      return spdlog::level::warn;
    case Level::info:
      break;
  }
  return spdlog::level::info;
}

// The process-wide logger; structured events pass their module path as the record's name.
class Front final : public spdlog::logger {
 public:
  using spdlog::logger::logger;

  void event(spdlog::level::level_enum level, std::string_view module, std::string_view text) {
    if (!should_log(level)) return;
    spdlog::details::log_msg msg(module, level, text);
    sink_it_(msg);
  }
};

// Hands each formatted line to the file writer's queue until detached.
class FileForward final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit FileForward(std::shared_ptr<FileWriter> writer) : writer_(std::move(writer)) {}

  std::shared_ptr<FileWriter> detach() {
    std::lock_guard lock(mutex_);
    return std::move(writer_);
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    if (!writer_) return;
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    writer_->push(msg.time, std::string(line.data(), line.size()));
  }
  void flush_() override {}

 private:
  std::shared_ptr<FileWriter> writer_;
};

// A file writer that did not end within the stop limits is still writing the last lines. It
// is handed to this holder, which keeps it for the rest of the process: the process's end
// must not wait on a stuck disk, and the thread must never outlive the state it writes from.
void keep_finishing(std::shared_ptr<FileWriter> writer) {
  struct Finishing {
    std::mutex mutex;
    std::vector<std::shared_ptr<FileWriter>> writers;
  };
  static auto* finishing = new Finishing();  // never destroyed, on purpose
  std::lock_guard lock(finishing->mutex);
  finishing->writers.push_back(std::move(writer));
}

}  // namespace

struct LogGuard::Writer {
  std::shared_ptr<FileForward> forward;

  // Later lines reach standard error only; what is queued is written out.
  void stop() {
    auto writer = forward->detach();
    if (writer && !writer->stop(stop_accept, stop_finish)) keep_finishing(std::move(writer));
  }
};

namespace {

std::atomic<bool> installed{false};
std::shared_ptr<Front> front_owner;
std::atomic<Front*> front{nullptr};
// Read by the terminate handler on whichever thread ends the process.
std::atomic<std::shared_ptr<LogGuard::Writer>> active_writer;

// Until init_logging the line interface goes nowhere, as structured events do.
const bool quiet_until_init = [] {
  spdlog::default_logger_raw()->set_level(spdlog::level::off);
  return true;
}();

std::mutex slot_mutex;
std::optional<LogGuard> slot;

[[noreturn]] void fatal(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::abort();
}

void install(std::vector<spdlog::sink_ptr> sinks) {
  auto logger = std::make_shared<Front>("Korvane", sinks.begin(), sinks.end());
  logger->set_level(spdlog::level::info);
  spdlog::set_default_logger(logger);
  front_owner = logger;
  front.store(logger.get(), std::memory_order_release);
}

bool no_color() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && *value != '\0';
}

// The readable type of the exception being handled; called inside a catch.
std::string handled_type() {
  const std::type_info* info = abi::__cxa_current_exception_type();
  if (info == nullptr) return "unknown type";
  int status = 0;
  char* readable = abi::__cxa_demangle(info->name(), nullptr, nullptr, &status);
  std::string type = status == 0 && readable != nullptr ? readable : info->name();
  std::free(readable);
  return type;
}

std::string describe_termination() {
  std::string thread = "?";
  char name[32] = {};
  if (::pthread_getname_np(::pthread_self(), name, sizeof name) == 0) thread = name;

  const std::exception_ptr current = std::current_exception();
  if (!current) return fmt::format("thread '{}': terminate called without an active exception", thread);
  return fmt::format("thread '{}': uncaught exception {}", thread, exception_text(current));
}

std::terminate_handler previous_terminate = nullptr;

void on_terminate() {
  static std::atomic<bool> inside{false};
  if (!inside.exchange(true)) {
    try {
      log_here.error(describe_termination());
      if (auto writer = active_writer.load()) writer->stop();
    } catch (...) {}
  }
  if (previous_terminate != nullptr) previous_terminate();
  std::abort();
}

}  // namespace

LogGuard::LogGuard(std::shared_ptr<Writer> writer) : writer_(std::move(writer)) {}
LogGuard::LogGuard(LogGuard&&) noexcept = default;
LogGuard& LogGuard::operator=(LogGuard&& other) noexcept {
  if (this != &other) {
    if (writer_) writer_->stop();
    writer_ = std::move(other.writer_);
  }
  return *this;
}
LogGuard::~LogGuard() {
  if (writer_) writer_->stop();
}

Module::Module(std::string_view path)
    : path_(path.empty() ? std::string("Korvane") : fmt::format("Korvane::{}", path)) {}

void Module::log(Level level, std::string_view message, Fields fields) const {
  Front* logger = front.load(std::memory_order_acquire);
  if (logger == nullptr) return;
  std::string text(message);
  for (const Field& f : fields) fmt::format_to(std::back_inserter(text), " {}={}", f.name, f.value);
  logger->event(to_spdlog(level), path_, text);
}

std::string exception_text(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) { return fmt::format("{}: {}", handled_type(), e.what()); } catch (...) {
    return handled_type();
  }
}

void Module::info(std::string_view message, Fields fields) const { log(Level::info, message, fields); }
void Module::warn(std::string_view message, Fields fields) const { log(Level::warn, message, fields); }
void Module::error(std::string_view message, Fields fields) const { log(Level::error, message, fields); }

std::optional<LogGuard> init_logging(std::string_view log_name) {
  if (installed.exchange(true)) fatal("failed to set global default subscriber");

  std::unique_ptr<DailyFile> file;
  if (auto config = api::client::product.config_dir()) {
    const auto folder = *config / "logs";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!ec) file = DailyFile::open(folder, std::string(log_name), std::chrono::system_clock::now());
  }

  auto err = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  if (!file) {
    err->set_formatter(std::make_unique<LineFormat>(!no_color()));
    install({err});
    log_here.warn("no log directory, logging to stderr only");
    return std::nullopt;
  }

  auto writer = std::make_shared<LogGuard::Writer>();
  try {
    auto file_writer = std::make_shared<FileWriter>(std::move(file));
    file_writer->start();
    writer->forward = std::make_shared<FileForward>(std::move(file_writer));
  } catch (const std::system_error&) { fatal("failed to start the log writer thread"); }
  writer->forward->set_formatter(std::make_unique<LineFormat>(false));
  err->set_formatter(std::make_unique<LineFormat>(false));
  active_writer.store(writer);
  install({err, writer->forward});
  return LogGuard(std::move(writer));
}

void log_panics() {
  if (std::get_terminate() == on_terminate) return;  // a second call must not chain to itself
  previous_terminate = std::set_terminate(on_terminate);
}

void keep_log_guard(std::optional<LogGuard> guard) {
  std::unique_lock lock(slot_mutex);
  std::swap(slot, guard);
  lock.unlock();
  // The guard replaced, if any, is dropped here, outside the lock.
}

void flush_logs() {
  std::unique_lock lock(slot_mutex);
  std::optional<LogGuard> guard = std::exchange(slot, std::nullopt);
  lock.unlock();
}

namespace {

void launch_folder(const std::filesystem::path& folder, std::string_view what) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, &error);
  if (uri != nullptr) {
    g_app_info_launch_default_for_uri(uri, nullptr, &error);
    g_free(uri);
  }
  if (error != nullptr) {
    log_here.error(fmt::format("failed to open {}: {}", what, error->message));
    g_error_free(error);
  }
}

// The threads that open folders, one per request: each request joins those that
// have finished; the process's end joins any still running.
class FolderOpeners {
 public:
  void start(std::filesystem::path folder, std::string what) {
    std::lock_guard lock(mutex_);
    openers_.remove_if([](const Opener& o) { return o.done->load(); });
    auto done = std::make_shared<std::atomic<bool>>(false);
    openers_.push_back({std::jthread([folder = std::move(folder), what = std::move(what), done] {
                          launch_folder(folder, what);
                          done->store(true);
                        }),
                        done});
  }

 private:
  struct Opener {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mutex_;
  std::list<Opener> openers_;
};

}  // namespace

void open_folder(std::filesystem::path folder, std::string what) {
  // Made at the first request, so it ends before the logger its threads log through.
  static FolderOpeners openers;
  openers.start(std::move(folder), std::move(what));
}

void open_logs_folder() {
  if (auto config = api::client::product.config_dir()) open_folder(*config / "logs", "logs folder");
}

}  // namespace logging
