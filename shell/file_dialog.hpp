#pragma once
// A page's file input asks for the system's open panel: the request it sends, the filter
// its "accept" text gives the panel, and the reply that puts the chosen files into the
// form's values.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/file_chooser.hpp"

namespace vexa_desktop::file_dialog {

struct FileRecord {
  std::string path;
  std::uint64_t size = 0;
  std::uint64_t last_modified = 0;  // milliseconds since 1970
  std::optional<std::string> content_type;
  std::optional<std::vector<std::uint8_t>> contents;
  bool operator==(const FileRecord&) const = default;
};

// One value of the input's form: a text field's text, or a file field's file.
struct FormValue {
  std::string key;
  std::optional<std::string> text;
  std::optional<FileRecord> file;
  bool operator==(const FormValue&) const = default;
};

struct FileDialogRequest {
  std::optional<std::string> accept;  // none: every file
  bool multiple = false;
  bool directory = false;  // folders are chosen instead of files
  std::string event;       // echoed
  std::uint64_t target = 0;
  bool bubbles = false;
  std::string target_name;  // the key of the values the choice replaces
  std::vector<FormValue> values;
};

// The "x-vexa-data" header's value read as a request (Base64 of its JSON: an object, or an
// array of the eight fields in order). The error names the failing step.
std::expected<FileDialogRequest, std::string> read_request(const char* header);

enum class FilterKind { extension, audio, video, image, mime };

// One comma-separated entry of an "accept" text.
struct Filter {
  FilterKind kind = FilterKind::mime;
  std::string extension;  // of an extension entry, without its dot
  std::vector<std::string> as_extensions() const;
};
Filter filter_of(std::string_view entry);

// The panel's one filter: every entry's extensions in order, named "*.png, *.jpg"; no
// accept text means ".*".
struct ChooserFilter {
  std::string name;
  std::vector<std::string> extensions;
};
ChooserFilter chooser_filter(const std::optional<std::string>& accept);

// The panel a request asks for: folders for a directory input (no filter), else files with
// the accept text's filter; several of them with `multiple`.
file_chooser::Panel panel_for(const FileDialogRequest& request);

// The request with the input's old values replaced by the chosen paths, as the page reads
// it back (JSON, keys in field order). Errors: "Failed to get file metadata", "Failed to
// serialize FileDialogRequest to JSON".
std::expected<std::string, std::string> reply(FileDialogRequest request,
                                              const std::vector<std::filesystem::path>& chosen);

}  // namespace vexa_desktop::file_dialog
