/*
 * Defines the messages the window can show as one variant, with a struct per kind that carries
 * just the data its text needs. Kinds without data are still distinct types, because the code
 * acting on a dialog picks its branch by type. The defaulted comparisons make two dialogs equal
 * when they are the same kind with equal fields.
 */
#pragma once
// The one message dialog the window shows at a time, and the answer its asker receives.
#include <cstdint>
#include <string>
#include <variant>

#include "api/client/update/info.hpp"

namespace ui::main_window {

// Cancel also stands for no answer: ask returns it when its sender is dropped unanswered.
enum class Answer : std::uint8_t { Primary, Alternate, Cancel };

namespace dialog {
// `html` is markup, not plain text; show_info converts its text before filling it in.
struct Info {
  std::string title;
  std::string html;
  friend bool operator==(const Info&, const Info&) = default;
};
struct Update {
  api::UpdateInfo info;
  friend bool operator==(const Update&, const Update&) = default;
};
// The primary action leaves this kind open, so the code that showed it has to close or replace it.
struct Busy {
  std::string title;
  std::string text;
  friend bool operator==(const Busy&, const Busy&) = default;
};
struct StartMeasurement {
  friend bool operator==(const StartMeasurement&, const StartMeasurement&) = default;
};
struct UnsavedChanges {
  std::string project;
  friend bool operator==(const UnsavedChanges&, const UnsavedChanges&) = default;
};
struct Quit {
  bool running = false;
  friend bool operator==(const Quit&, const Quit&) = default;
};
struct RestartEngine {
  friend bool operator==(const RestartEngine&, const RestartEngine&) = default;
};
struct StopEngine {
  friend bool operator==(const StopEngine&, const StopEngine&) = default;
};
struct StartAtLoginOff {
  friend bool operator==(const StartAtLoginOff&, const StartAtLoginOff&) = default;
};
struct RemoveCalibration {
  std::string name;
  friend bool operator==(const RemoveCalibration&, const RemoveCalibration&) = default;
};
struct EngineAnotherBuild {
  std::string message;
  friend bool operator==(const EngineAnotherBuild&, const EngineAnotherBuild&) = default;
};
}  // namespace dialog

using Dialog = std::variant<dialog::Info, dialog::Update, dialog::Busy, dialog::StartMeasurement, dialog::UnsavedChanges,
                            dialog::Quit, dialog::RestartEngine, dialog::StopEngine, dialog::StartAtLoginOff,
                            dialog::RemoveCalibration, dialog::EngineAnotherBuild>;

}  // namespace ui::main_window
