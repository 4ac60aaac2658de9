#pragma once
// The shared single-line text field. Page scripts put the owner's value into the field only
// when that does not fight the user: unfocused, just after Enter, or once typing has paused.
// Screen readers name the field by the label of the row it stands in (`FieldLabel`).
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "vdom/callback.hpp"
#include "vdom/node.hpp"

namespace shared_ui::components::text_input {

struct text_inputPropsBuilder;

struct text_inputProps {
  std::string value;
  vdom::Callback<void(std::string)> oninput;
  std::string class_;
  std::string style;
  std::string placeholder;
  bool autofocus = false;
  vdom::Callback<void()> onenter;
  vdom::Callback<void()> onescape;
  bool masked = false;
  bool scroll_end = false;
  bool decimal = false;
  bool sync_while_focused = false;
  bool operator==(const text_inputProps&) const = default;

  static text_inputPropsBuilder builder();
};

struct text_inputPropsBuilder {
  text_inputProps props;
  text_inputPropsBuilder& value(std::string_view v) { return props.value = v, *this; }
  text_inputPropsBuilder& oninput(vdom::Callback<void(std::string)> v) {
    return props.oninput = std::move(v), *this;
  }
  text_inputPropsBuilder& class_(std::string_view v) { return props.class_ = v, *this; }
  text_inputPropsBuilder& style(std::string_view v) { return props.style = v, *this; }
  text_inputPropsBuilder& placeholder(std::string_view v) { return props.placeholder = v, *this; }
  text_inputPropsBuilder& autofocus(bool v) { return props.autofocus = v, *this; }
  text_inputPropsBuilder& onenter(vdom::Callback<void()> v) { return props.onenter = std::move(v), *this; }
  text_inputPropsBuilder& onescape(vdom::Callback<void()> v) { return props.onescape = std::move(v), *this; }
  text_inputPropsBuilder& masked(bool v) { return props.masked = v, *this; }
  text_inputPropsBuilder& scroll_end(bool v) { return props.scroll_end = v, *this; }
  text_inputPropsBuilder& decimal(bool v) { return props.decimal = v, *this; }
  text_inputPropsBuilder& sync_while_focused(bool v) { return props.sync_while_focused = v, *this; }
  text_inputProps build() const { return props; }
};

inline text_inputPropsBuilder text_inputProps::builder() { return {}; }

vdom::Node text_input(const text_inputProps& props);

// Ids "text-input-0", "text-input-1", ... in creation order, never reused.
extern std::atomic<std::uint64_t> text_input_counter;

// The page scripts, with the id and texts as literals.
std::string typing_time_script(const std::string& id);
std::string focus_script(const std::string& id);
std::string focus_out_script(const std::string& id, const std::string& value, bool scroll_end);
std::string outside_value_script(const std::string& id, bool scroll_end, bool committed,
                                 const std::string& value, bool sync_while_focused);

}  // namespace shared_ui::components::text_input
