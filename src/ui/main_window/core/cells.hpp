#pragma once
// The main window's cells: every signal, memo and kept value that its handlers, effects and
// areas share, in the order the window's render creates them. Copies share the same cells.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shared-ui/src/components/dropdown.hpp"
#include "shared-ui/src/components/tooltip.hpp"
#include "src/engine/align/align.hpp"
#include "src/engine/eqfit/fit.hpp"
#include "src/engine/settings/settings.hpp"
#include "src/engine/wire/meter_snapshot.hpp"
#include "src/engine/wire/snapshot.hpp"
#include "src/ui/link/login_item.hpp"
#include "src/ui/link/mirror.hpp"
#include "src/ui/main_window/design_views/air_band_cache.hpp"
#include "src/ui/main_window/design_views/seats.hpp"
#include "src/ui/main_window/design_views/align_session.hpp"
#include "src/ui/main_window/core/dialog.hpp"
#include "src/ui/main_window/core/pane_drag.hpp"
#include "src/ui/main_window/core/prompt.hpp"
#include "src/ui/tf_plot/readout.hpp"
#include "vdom/channel.hpp"
#include "vdom/reactive.hpp"

// Held, not used, by the cells: the shell's header and its JSON queries stay with the few
// files that call the window.
namespace vexa_desktop::desktop_context {
struct DesktopService;
}

namespace ui::main_window {

using Point = std::pair<double, double>;  // client x, y in CSS pixels
using AnswerSender = vdom::OneShotSender<Answer>;

// The source a fit was for and the (low Hz, high Hz) spans where its seats disagree.
using FitDisagreement = std::pair<std::string, std::vector<std::pair<float, float>>>;
// A locked plot level: (the level locked, the offset in dB it is drawn at).
using LevelLock = std::pair<float, float>;

// The plot page script of the window's page: the frames loop is its only sender.
struct PlotScript {
  std::shared_ptr<vdom::Document> page;  // none without a page
  std::shared_ptr<ui::tf_plot::ReadoutScript> readout;
};

struct Cells {
  // Engine link, preferences and live views.
  ui::link::Engine engine;
  vdom::Store<engine::settings::Settings> prefs;
  shared_ui::components::tooltip::TooltipStore tooltip;
  shared_ui::components::dropdown::OpenDropdownSignal open_dropdown;
  std::shared_ptr<vexa_desktop::desktop_context::DesktopService> window;  // none without a shell
  vdom::Signal<engine::wire::Snapshot> live;
  vdom::Signal<bool> predicted;
  vdom::Memo<bool> finding;
  vdom::Memo<bool> running;
  vdom::Signal<std::string> note;
  vdom::Signal<std::optional<engine::align::Alignment>> alignment;
  vdom::Signal<engine::wire::MeterSnapshot> meter;
  PlotScript plot_script;
  vdom::Signal<float> plot_level;  // the level the magnitude window is centred on

  // Project, tabs and prompt.
  vdom::Memo<std::string> project_label;
  vdom::Memo<bool> project_dirty;
  vdom::Signal<std::vector<std::string>> folded;
  vdom::Signal<std::uint64_t> left_tab;
  vdom::Signal<std::uint64_t> right_tab;
  vdom::Signal<std::optional<Point>> item_menu_at;
  vdom::Signal<std::optional<Point>> view_menu_at;
  vdom::Signal<std::optional<Prompt>> item_menu;
  vdom::Signal<std::optional<std::uint64_t>> selected_trace;
  vdom::Signal<std::optional<std::uint32_t>> selected_trace_id;
  vdom::Signal<bool> select_new_trace;

  // Design tools.
  std::shared_ptr<std::uint64_t> last_trace_count;  // the trace count the selection keeper saw last
  vdom::Signal<std::optional<AlignSession>> align_session;
  vdom::Signal<FitDisagreement> fit_disagreement;
  std::shared_ptr<std::uint64_t> fit_run;  // the number of the newest Fit started
  vdom::Signal<float> fit_boost_db;
  vdom::Signal<std::optional<std::uint64_t>> selected_zone;
  vdom::Signal<bool> show_seat_average;
  vdom::Signal<std::optional<std::string>> predicted_seat;  // none: the seats' average
  vdom::Signal<std::vector<std::string>> summed_sources;
  vdom::Signal<engine::eqfit::FitWhat> fit_what;
  vdom::Signal<bool> shaping_open;
  vdom::Signal<std::string> design_source;  // the source a row or the Align tab picked
  vdom::Signal<std::optional<LevelLock>> level_lock;
  vdom::Signal<std::optional<std::uint64_t>> hovered_arrival;
  vdom::Memo<std::optional<Seats>> seats;
  vdom::Memo<std::vector<std::vector<float>>> reflection_dbs;
  std::shared_ptr<AirBandState> air_band_cache;  // the zones' air bands as last found
  vdom::Memo<std::optional<engine::wire::Snapshot>> predicted_view;
  vdom::Memo<std::optional<std::vector<engine::tf::Point>>> seat_curve;  // the seats through the strips

  // Dialogs, notices and quit.
  vdom::Signal<std::optional<Prompt>> prompt;
  std::shared_ptr<bool> capture_shown;  // the prompt held a capture when last seen
  vdom::Signal<std::optional<AnswerSender>> dialog_answer;
  vdom::Signal<std::optional<Dialog>> dialog;
  std::shared_ptr<bool> was_pending;  // the run state's pending flag as last seen
  std::string release_key;            // Base64 public key that offered builds must be signed with
  vdom::Signal<std::optional<std::string>> last_capture_source;
  std::shared_ptr<std::optional<std::filesystem::path>> startup_file;  // opened once connected
  vdom::Signal<bool> saving;
  std::shared_ptr<bool> quit_open;  // the quit question is being asked

  // Web remote panel and start at login.
  vdom::Signal<std::vector<std::string>> lan_addresses;  // page addresses, pairing token included
  vdom::Signal<std::string> chosen_address;
  vdom::Memo<std::optional<std::string>> remote_address;
  vdom::Memo<std::optional<std::string>> remote_qr;  // SVG markup
  vdom::Signal<ui::link::login_item::Status> login_status;

  // Build check and pane drag.
  std::shared_ptr<std::optional<std::string>> warned_build;
  vdom::Signal<std::optional<PaneDrag>> pane_drag;
  vdom::Signal<PaneNodes> pane_nodes;
  vdom::Signal<bool> resizing;
};

// The memos of the run state and the open project, read from the mirror.
vdom::Memo<bool> finding_memo(const ui::link::Engine& engine);
vdom::Memo<bool> running_memo(const ui::link::Engine& engine);
vdom::Memo<std::string> project_label_memo(const ui::link::Engine& engine);
vdom::Memo<bool> project_dirty_memo(const ui::link::Engine& engine);

// The window's cells, each at its initial value, around the mirror, the loaded preferences
// and the window (none in tests without a shell). Made once, on the window's first render.
Cells fresh_cells(ui::link::Engine engine, engine::settings::Settings prefs,
                  std::shared_ptr<vexa_desktop::desktop_context::DesktopService> window = nullptr,
                  std::shared_ptr<vdom::Document> page = nullptr);

// Whether the mirror's link is Connected, whatever its process and build flags.
bool is_connected(const ui::link::Link& link);

}  // namespace ui::main_window
