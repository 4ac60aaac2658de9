#include "src/ui/main_window/dialogs/project_flows.hpp"

#include <chrono>
#include <functional>
#include <system_error>

#include <fmt/format.h>

#include "api/base64.hpp"
#include "api/client/read_file.hpp"
#include "src/engine/project/names.hpp"
#include "src/logging/logging.hpp"
#include "src/proto/framing.hpp"
#include "src/ui/files/panels.hpp"
#include "src/ui/main_window/core/dialogs.hpp"
#include "vdom/async.hpp"
#include "vdom/until.hpp"

namespace ui::main_window {

namespace {

using namespace std::chrono_literals;
constexpr auto SAVE_WAIT = 10s;
constexpr auto EXPORT_WAIT = 30s;

const logging::Module flows_log{"ui::main_window"};

// Waits until `holds` gives true, woken by the values it reads; false when `limit` ran out first.
vdom::Task<bool> until_within(std::function<bool()> holds, vdom::Duration limit) {
  // Named first: g++ 12 mishandles temporaries in co_await.
  auto waiting = vdom::race(vdom::until(std::move(holds)), vdom::sleep_task(limit));
  const auto ended = co_await std::move(waiting);
  co_return ended.index() == 0;
}

// A project file to import, or why not in words for the user: only a regular file whose Import
// fits one line is read, and a FIFO is never waited on.
std::expected<std::string, std::string> read_project_file(const std::filesystem::path& path) {
  auto bytes = api::client::read_file(path, proto::max_import_file);
  if (bytes) return std::move(*bytes);
  const std::error_code error = bytes.error();
  if (error == std::errc::is_a_directory || error == api::client::not_a_regular_file())
    return std::unexpected("not a regular file");
  if (error == std::errc::file_too_large)
    return std::unexpected(fmt::format("larger than {} bytes", proto::max_import_file));
  return std::unexpected(error.message());
}

// The mark that one flow is asking about unsaved changes, held while it asks and cleared however
// the flow ends: answered, or dropped with the task that asked.
class AskingMark {
 public:
  explicit AskingMark(vdom::Signal<bool> asking) : asking_(std::move(asking)) { asking_.set(true); }
  ~AskingMark() { asking_.set(false); }
  AskingMark(const AskingMark&) = delete;
  AskingMark& operator=(const AskingMark&) = delete;

 private:
  vdom::Signal<bool> asking_;
};

}  // namespace

vdom::Task<bool> save_project(SharedCells shared_cells, DialogCells dialog_cells) {
  if (!ui::link::connected()) {
    show_info(dialog_cells, "Save", NOT_CONNECTED);
    co_return false;
  }
  const std::string name = shared_cells.engine.file.peek().name;
  if (name.empty()) {
    dialog_cells.prompt.set(prompt::SaveAs{});
    co_return false;
  }
  const std::uint64_t notices = shared_cells.engine.notice.peek().count;
  shared_cells.engine.send(proto::command::Save{});
  // Over when the engine reports the project clean or answers with a notice (a refusal, which
  // the notice itself shows).
  auto answered = [file = shared_cells.engine.file, notice = shared_cells.engine.notice, notices] {
    return !file.read().dirty || notice.read().count != notices;
  };
  // Named first: g++ 12 mishandles temporaries in co_await.
  auto waiting = until_within(answered, SAVE_WAIT);
  const bool in_time = co_await std::move(waiting);
  if (!in_time) {
    show_info(dialog_cells, "Save", fmt::format("No answer from the engine for {}.", name));
    co_return false;
  }
  co_return !shared_cells.engine.file.peek().dirty;
}

vdom::Task<bool> confirm_unsaved(SharedCells shared_cells, DialogCells dialog_cells) {
  if (!shared_cells.engine.file.peek().dirty) co_return true;
  if (dialog_cells.saving.peek()) co_return false;  // another flow is asking
  const AskingMark asking(dialog_cells.saving);
  co_await wait_for_no_dialog(dialog_cells);
  Dialog question = dialog::UnsavedChanges{shared_cells.project_label.peek()};
  const Answer answer = co_await ask(dialog_cells, std::move(question));
  if (answer != Answer::Primary) co_return answer == Answer::Alternate;
  // Named first: g++ 12 mishandles temporaries in co_await.
  auto saving = save_project(shared_cells, dialog_cells);
  co_return co_await std::move(saving);
}

vdom::Task<void> new_project(SharedCells shared_cells, DialogCells dialog_cells) {
  const bool go_on = co_await confirm_unsaved(shared_cells, dialog_cells);
  if (!go_on) co_return;
  shared_cells.engine.send(proto::command::New{});
}

vdom::Task<void> open_project(SharedCells shared_cells, DialogCells dialog_cells, std::string name) {
  const bool go_on = co_await confirm_unsaved(shared_cells, dialog_cells);
  if (!go_on) co_return;
  shared_cells.engine.send(proto::command::Open{std::move(name)});
}

vdom::Task<void> open_project_file(SharedCells shared_cells, DialogCells dialog_cells,
                                   std::filesystem::path path) {
  if (!ui::link::connected()) {
    *dialog_cells.startup_file = std::move(path);
    co_return;
  }
  const bool go_on = co_await confirm_unsaved(shared_cells, dialog_cells);
  if (!go_on) co_return;
  // Named first: g++ 12 mishandles temporaries in co_await.
  auto reading = vdom::blocking([path] { return read_project_file(path); });
  auto bytes = co_await std::move(reading);
  if (!bytes) {
    flows_log.warn("project file not read",
                   {{"path", engine::project::lossy_utf8(path.native())}, {"error", bytes.error()}});
    show_info(
        dialog_cells, "Open failed",
        fmt::format("Could not read {}: {}", engine::project::lossy_utf8(path.native()), bytes.error()));
    co_return;
  }
  shared_cells.engine.send(proto::command::Import{import_name(path), api::base64_encode(*bytes)});
}

vdom::Task<void> export_project(SharedCells shared_cells, DialogCells dialog_cells, std::string name) {
  if (name.empty()) {
    show_info(dialog_cells, "Export", "Save the project first (Save As).");
    co_return;
  }
  if (!ui::link::connected()) {
    show_info(dialog_cells, "Export", NOT_CONNECTED);
    co_return;
  }
  if (name == shared_cells.engine.file.peek().name) {
    const bool go_on = co_await confirm_unsaved(shared_cells, dialog_cells);
    if (!go_on) co_return;
  }
  const std::uint64_t answers = shared_cells.engine.exported.peek().count;
  shared_cells.engine.send(proto::command::Export{name});
  // Only an answer for this project counts; one for another waits for its own export.
  auto answered = [exported = shared_cells.engine.exported, answers, name] {
    const auto& e = exported.read();
    return e.count != answers && e.name == name;
  };
  auto waiting = until_within(answered, EXPORT_WAIT);
  const bool in_time = co_await std::move(waiting);
  if (!in_time) {
    show_info(dialog_cells, "Export", fmt::format("No answer from the engine for {}.", name));
    co_return;
  }
  const auto data = shared_cells.engine.exported.peek().data;
  if (!data) {
    show_info(dialog_cells, "Export failed", data.error());
    co_return;
  }
  auto bytes = api::base64_decode(*data);
  if (!bytes) {
    show_info(dialog_cells, "Export failed", bytes.error());
    co_return;
  }
  const auto slash = name.rfind('/');
  const std::string file_name =
      fmt::format("{}.{}", slash == std::string::npos ? name : name.substr(slash + 1), PROJECT_EXTENSION);
  // Named first: g++ 12 mishandles temporaries in co_await.
  auto saving = ui::files::save("Export Project", file_name, "Korvane Project",
                                {std::string(PROJECT_EXTENSION)}, std::string(bytes->begin(), bytes->end()));
  const auto saved = co_await std::move(saving);
  if (!saved) {
    show_info(dialog_cells, "Export failed", saved.error());
    co_return;
  }
  if (*saved) flows_log.info("project exported", {{"path", **saved}});
}

std::string import_name(const std::filesystem::path& path) {
  return engine::project::lossy_utf8(path.filename().stem().native());
}

}  // namespace ui::main_window
