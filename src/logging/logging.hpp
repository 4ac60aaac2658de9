#pragma once

// Structured logging for every process role: one file per role and UTC day in the
// configuration folder's `logs`, and standard error.
//
//     inline const logging::Module log{"engine::owner"};
//     log.info("project opened", {{"traces", 3}, {"name", name}});
//
// writes "2026-03-01T09:15:02.123456Z  INFO Korvane::engine::owner: project opened traces=3 name=Hall".
// The simple line interface (spdlog::info and friends) goes to the same place under "Korvane".

#include <fmt/format.h>

#include <exception>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace logging {

// One named value of an event, formatted with {fmt} where the event is logged.
struct Field {
  template <class T>
  Field(std::string_view name, const T& value) : name(name), value(fmt::format("{}", value)) {}

  std::string_view name;
  std::string value;
};

using Fields = std::initializer_list<Field>;

enum class Level { error, warn, info };

// A source module's logger; `path` is below the product, "engine::owner" logging as
// "Korvane::engine::owner" (an empty path logs as "Korvane").
class Module {
 public:
  explicit Module(std::string_view path);

  void info(std::string_view message, Fields fields = {}) const;
  void warn(std::string_view message, Fields fields = {}) const;
  void error(std::string_view message, Fields fields = {}) const;
  void log(Level level, std::string_view message, Fields fields = {}) const;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Keeps the background file writer running; dropping it writes out what is queued (waiting
// at most about a second; a writer still busy then is kept until the process ends) and stops
// the writer. Later lines still reach standard error.
class LogGuard {
 public:
  struct Writer;

  explicit LogGuard(std::shared_ptr<Writer> writer);
  LogGuard(LogGuard&&) noexcept;
  LogGuard& operator=(LogGuard&&) noexcept;
  ~LogGuard();

 private:
  std::shared_ptr<Writer> writer_;
};

// Sets up logging under `log_name` ("korvane-engine", ...); once per process. A guard when
// a log file is in use, none when logging goes to standard error only.
[[nodiscard]] std::optional<LogGuard> init_logging(std::string_view log_name);

// "<type>: <what>" of an exception (its demangled type alone when it is no std::exception),
// for the event that reports it.
std::string exception_text(std::exception_ptr error);

// Makes an uncaught exception or std::terminate on any thread into one ERROR event (written
// out to the file) before the previous terminate handler runs.
void log_panics();

// Puts a guard into the process-wide slot that `flush_logs` empties, dropping any guard there.
void keep_log_guard(std::optional<LogGuard> guard);

// Takes the guard out of the slot and drops it; does nothing with an empty slot.
void flush_logs();

// Shows a folder with the desktop's default handler, without blocking the caller; on a thread
// of its own that a later call, or the process's end, joins. A failure is logged as
// "failed to open {what}: {}".
void open_folder(std::filesystem::path folder, std::string what);

// open_folder of the configuration folder's logs.
void open_logs_folder();

}  // namespace logging
