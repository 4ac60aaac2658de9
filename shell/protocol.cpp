/*
 * Answers the requests a window's page makes over its custom scheme. desktop_handler picks a route
 * from the path, and the routes finish the request through respond. Index, event and file requests
 * are answered before the handler returns, while a file dialog keeps the request referenced and
 * answers from a callback. The event route carries a page's synchronous event to the element tree
 * and tells the page whether to cancel its default action.
 */
#include "shell/protocol.hpp"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <string>
#include <utility>
#include <vector>

#include "api/base64.hpp"
#include "shell/asset_route.hpp"
#include "shell/file_chooser.hpp"
#include "shell/file_dialog.hpp"
#include "shell/index_page.hpp"
#include "shell/log.hpp"
#include "shell/webview.hpp"
#include "src/logging/guard.hpp"

namespace vexa_desktop::protocol {

namespace {

// For "//a/b/" first is 2 and the last other character is at 4, so three characters, "a/b",
// remain. Text made of slashes alone must return early, since substr would throw on npos.
std::string_view trim_slashes(std::string_view path) {
  std::size_t first = path.find_first_not_of('/');
  if (first == std::string_view::npos) return {};
  return path.substr(first, path.find_last_not_of('/') - first + 1);
}

using Headers = std::vector<std::pair<std::string, std::string>>;

void respond(WebKitURISchemeRequest* request, int status, std::string body, const Headers& headers = {}) {
  gsize size = body.size();
  // g_bytes_new copies the body, so the answer does not depend on the string, which dies with this
  // call. The explicit size lets bodies hold NUL bytes.
  GBytes* bytes = g_bytes_new(body.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  SoupMessageHeaders* list = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) {
    if (name == "Content-Type") webkit_uri_scheme_response_set_content_type(response, value.c_str());
    soup_message_headers_append(list, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, list);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These drop the references made here; the finished request holds its own for as long as it
  // still reads the stream.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Every file answer forbids sniffing: the page takes each file as the type given here.
void serve_file(WebKitURISchemeRequest* request, std::string_view path) {
  FileAnswer answer = serve_asset(asset_folder(), path);
  Headers headers{{"X-Content-Type-Options", "nosniff"}};
  // Other statuses go out with the nosniff header alone and answer.body as the text.
  if (answer.status == 200) {
    headers.emplace_back("Content-Type", answer.content_type);
    headers.emplace_back("Access-Control-Allow-Origin", "*");
  }
  respond(request, answer.status, std::move(answer.body), headers);
}

// The page waits for this answer, so every failure still answers, with the default kept.
void page_event(WebKitURISchemeRequest* request, webview::WebviewInstance& window) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* data = headers ? soup_message_headers_get_one(headers, "vexa-data") : nullptr;
  bool prevent = false;
  // The event comes as base64 of a JSON text in a header. Each test relies on the one before it:
  // the pointer must be set before it is scanned, and the bytes decoded before they are parsed.
  if (!data) {
    logs::protocol.error("vexa-data header not set");
  } else if (!g_utf8_validate(data, -1, nullptr)) {
    logs::protocol.error("vexa-data header is not a valid (utf-8) string");
  } else if (auto bytes = api::base64_decode(data); !bytes) {
    logs::protocol.error("vexa-data header is not a base64 string");
  } else {
    std::string json(bytes->begin(), bytes->end());
    if (auto event = vdom::parse_event(json)) {
      // If the handler throws, the assignment never happens and prevent stays false, so the page
      // goes on with its default action.
      logging::guarded(logs::protocol, "page event", [&] { prevent = window.handle_html_event(*event); });
    } else {
      logs::protocol.error(fmt::format("Error parsing user_event: {}. \n Contents: {}, \nraw: {}",
                                       event.error(), json, webkit_uri_scheme_request_get_uri(request)));
    }
  }
  respond(request, 200, prevent ? R"({"preventDefault":true})" : R"({"preventDefault":false})");
}

// The panel answers later, on the main loop; the request is held until then. Failures
// answer too, so the page's input is left as it was and nothing waits forever.
void file_dialog(WebKitURISchemeRequest* request, webview::WebviewInstance& window) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  auto parsed =
      file_dialog::read_request(headers ? soup_message_headers_get_one(headers, "x-vexa-data") : nullptr);
  if (!parsed) {
    logs::protocol.error(fmt::format("Failed to handle file dialog request: {}", parsed.error()));
    return respond(request, 400, parsed.error());
  }
  // The panel must be built before the callback below moves the parsed request away.
  file_chooser::Panel panel = file_dialog::panel_for(*parsed);
  panel.parent = window.window();
  // Keeps the request alive after this function returns; the callback drops the reference once it
  // has answered. The 400 answer above returns earlier and so needs none.
  g_object_ref(request);
  file_chooser::show(panel, [request, asked = std::move(*parsed)](std::vector<std::filesystem::path> chosen) {
    auto answer = file_dialog::reply(asked, chosen);
    if (answer) {
      respond(request, 200, std::move(*answer), {{"Content-Type", "application/json"}});
    } else {
      logs::protocol.error(fmt::format("Failed to answer file dialog request: {}", answer.error()));
      respond(request, 500, answer.error());
    }
    g_object_unref(request);
  });
}

// The native window's title as it stands now (a page reloaded after its web content died keeps
// the project's), else the configured one.
std::string window_title(webview::WebviewInstance& window) {
  const gchar* title = window.window() ? gtk_window_get_title(window.window()) : nullptr;
  return title ? title : window.config().window.title;
}

}  // namespace

// "/?x=1" loses its query and is the index, and so is an empty path. "/__events/" trims to the
// events route, but "/a/__events" is a file, because the whole trimmed text is compared. "//" is
// also a file, as just one slash counts as the index.
Route route_of(std::string_view path) {
  path = path.substr(0, path.find('?'));
  if (path.empty() || path == "/") return Route::index;
  std::string_view name = trim_slashes(path);
  if (name == "__file_dialog") return Route::file_dialog;
  if (name == "__events") return Route::events;
  return Route::file;
}

void desktop_handler(WebKitURISchemeRequest* request, webview::WebviewInstance& window) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  switch (route_of(path ? path : "")) {
    case Route::index: {
      // The page is built anew for each request, so a reload gets the edit path, server key and
      // title as they are at that moment.
      const config::Config& config = window.config();
      auto page = index_page({.root_name = config.root_name,
                              .headless = window.headless(),
                              .edits_path = window.edits().edits_path(),
                              .server_key = window.edits().required_server_key(),
                              .custom_head = config.custom_head,
                              .custom_index = config.custom_index,
                              .title = window_title(window)});
      if (!page) {
        logs::protocol.error(page.error());
        return respond(request, 500, page.error());
      }
      return respond(request, 200, std::move(*page),
                     {{"Content-Type", "text/html"}, {"Access-Control-Allow-Origin", "*"}});
    }
    case Route::events:
      return page_event(request, window);
    case Route::file_dialog:
      return file_dialog(request, window);
    case Route::file:
      return serve_file(request, path ? path : "");
  }
}

}  // namespace vexa_desktop::protocol
