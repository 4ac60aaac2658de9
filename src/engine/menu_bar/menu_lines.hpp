#pragma once
// The texts of the status menu: its two state lines and its items' titles.
#include <string>
#include <string_view>
#include <vector>

namespace engine::menu_bar {

inline constexpr std::string_view OPEN_TITLE = "Open Korvane";
inline constexpr std::string_view STOP_TITLE = "Stop Measurement";
inline constexpr std::string_view RESTART_TITLE = "Restart Engine";
inline constexpr std::string_view QUIT_TITLE = "Quit Korvane Engine";

// The question asked before an item acts.
struct Confirmation {
  std::string_view message;
  std::string_view informative;
  std::string_view action;
};
inline constexpr Confirmation RESTART_CONFIRMATION{
    "Restart the engine?", "It starts again from the autosave. A running measurement stops.", "Restart"};
inline constexpr Confirmation QUIT_CONFIRMATION{
    "Quit Korvane Engine?", "The engine shuts down and any measurement stops, until Korvane starts it again.",
    "Quit"};

// The supervisor's state text, followed by " · measuring" while the engine measures.
std::string state_line(std::string_view state, bool measuring);

// Where the web remote's page is: "port taken" while its port is held by another program,
// else the page addresses joined by " · ", or "no network" without any.
std::string page_line(bool port_taken, const std::vector<std::string>& addresses);

}  // namespace engine::menu_bar
