/*
 * Builds a call of the embedded key function with the popup, the overlay and the opener's element
 * as arguments.
 */
#include "shared-ui/src/components/popup_keys.hpp"

#include <fmt/format.h>

#include "shell/script_literal.hpp"

namespace shared_ui::components {

std::string popup_keys_script(std::string_view popup, std::string_view overlay, vdom::ElementId opener) {
  using vexa_desktop::script_string;
  // Opener 7 becomes window.interpreter.html(7), while 0 becomes null.
  const std::string element = opener ? fmt::format("window.interpreter.html({})", opener) : "null";
  return fmt::format("({})(document.querySelector({}), document.querySelector({}), {});", popup_keys_js,
                     script_string(popup), script_string(overlay), element);
}

}  // namespace shared_ui::components
