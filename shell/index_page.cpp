/*
 * Builds the HTML document that starts a window's page. index_page takes the custom document or
 * fills the default one, inserts the custom head, then places the script from module_loader before
 * the closing body tag. In the browser that script creates the interpreter, hooks event sending
 * and error reporting onto it, and once the page has loaded initialises the root element and
 * begins waiting for edits. All input comes through IndexOptions, and nothing is kept between
 * calls.
 */
#include "shell/index_page.hpp"

#include <fmt/format.h>

#include "api/client/update/notes_html.hpp"
#include "vdom/page.hpp"

namespace vexa_desktop::protocol {

namespace {

// This is a format string whose one slot is the title, so a literal brace added here must be
// doubled.
constexpr std::string_view default_index =
    "<!DOCTYPE html>\n"
    "<html>\n"
    "    <head>\n"
    "        <title>{}</title>\n"
    "        <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0, maximum-scale=1.0, "
    "user-scalable=no\">\n"
    "        <!-- CUSTOM HEAD -->\n"
    "    </head>\n"
    "    <body>\n"
    "        <div id=\"main\"></div>\n"
    "        <!-- MODULE LOADER -->\n"
    "    </body>\n"
    "</html>\n";

// Events fired every frame go over IPC and never block the page; page errors are reported at
// most 3 times per message and place, for at most 50 of them per page load.
constexpr std::string_view async_events_and_errors = R"(
    // Frequent events: posted, never waited for.
    const asyncEvents = new Set(["resize", "scroll", "mousemove"]);
    const sendSerializedEvent = window.interpreter.sendSerializedEvent;
    window.interpreter.sendSerializedEvent = function (body) {
        if (asyncEvents.has(body.name)) {
            window.interpreter.sendIpcMessage("user_event", body);
            return;
        }
        return sendSerializedEvent.call(window.interpreter, body);
    };
    // Page errors, through window.ipc itself: the ones before load are those that leave the page blank.
    const jsErrorsSeen = new Map();
    function reportJsError(msg, at) {
        try {
            msg = String(msg).slice(0, 2000);
            at = at ? String(at).slice(0, 200) : "";
            const key = msg + "@" + at;
            const n = (jsErrorsSeen.get(key) || 0) + 1;
            if (n > 3 || (n === 1 && jsErrorsSeen.size >= 50)) return;
            jsErrorsSeen.set(key, n);
            window.ipc.postMessage(JSON.stringify({ method: "js_error", params: { msg: msg, at: at, repeat: n } }));
        } catch (e) {}
    }
    window.addEventListener("error", (e) => reportJsError(e.message, e.filename + ":" + e.lineno + ":" + e.colno));
    window.addEventListener("unhandledrejection", (e) => {
        const reason = e.reason;
        const stack = reason && reason.stack ? reason.stack : "";
        reportJsError(String(reason) + " " + stack, "promise");
    });
)";

// The arguments fill the slots by position, so their order must follow the text. The event hooks
// come right after the interpreter is created, since they wrap one of its methods and would find
// nothing to wrap earlier. Doubled braces come out single; the inserted scripts are arguments, so
// their own braces are left alone.
std::string module_loader(const IndexOptions& o) {
  return fmt::format(
      "\n<script type=\"module\">\n"
      "    // interpreter\n{}\n"
      "    // native bindings\n{}\n"
      "    // queries\n{}\n"
      "    window.interpreter = new NativeInterpreter(\"vexa://index.html/\", {});\n"
      "{}"
      "    window.onload = function () {{\n"
      "        const root = document.getElementById(\"{}\");\n"
      "        if (root) {{\n"
      "            window.interpreter.initialize(root);\n"
      "            window.interpreter.sendIpcMessage(\"initialize\");\n"
      "        }}\n"
      "        window.interpreter.waitForRequest(\"{}\", \"{}\");\n"
      "    }};\n"
      "</script>\n",
      vdom::page::interpreter_js, vdom::page::native_js, vdom::page::eval_js, o.headless ? "true" : "false",
      async_events_and_errors, o.root_name, o.edits_path, o.server_key);
}

}  // namespace

std::expected<std::string, std::string> index_page(const IndexOptions& options) {
  // Only the default document uses the title, and it is escaped there. A custom index is used as
  // it stands, so its braces need no doubling.
  std::string page =
      options.custom_index
          ? *options.custom_index
          : fmt::format(fmt::runtime(default_index), api::client::update::escape_html(options.title));
  if (options.custom_head) {
    // Searched only when there is something to insert, so a custom index without a closing head
    // tag is accepted if no custom head is set. The match is exact: "</HEAD>" is not found.
    std::size_t head = page.find("</head>");
    if (head == std::string::npos) return std::unexpected("Head element to exist");
    page.insert(head, *options.custom_head);
  }
  // Looked up after the head insertion, which shifts everything behind it; an earlier position
  // would be out of date.
  std::size_t body = page.find("</body>");
  if (body == std::string::npos) return std::unexpected("Body element to exist");
  page.insert(body, module_loader(options));
  return page;
}

}  // namespace vexa_desktop::protocol
