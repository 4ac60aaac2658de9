/*
 * Turns a page's file-input request into an open panel, and the chosen paths back into the JSON
 * the page reads. read_request decodes the header and passes the JSON to read_fields, which checks
 * every type it reads and returns the first problem as text. panel_for derives the panel from the
 * request, with the accept text cut into extensions, and reply rewrites the request's values with
 * the paths. No state is kept between these steps: the request value carries everything.
 */
#include "shell/file_dialog.hpp"

#include <glib.h>
#include <sys/stat.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

#include "api/base64.hpp"
#include "shell/mime.hpp"

namespace vexa_desktop::file_dialog {

namespace {

using nlohmann::json;

// The positions matter: read_fields uses one index for these names and for the elements of an
// array request, so index 4 is "target" in both forms. A change of order here must be matched by
// its `take` calls.
constexpr std::array<const char*, 8> field_names = {"accept", "multiple", "directory",   "event",
                                                    "target", "bubbles",  "target_name", "values"};

// Worded to fit the sentence in wrong(): a "multiple" of 1 gives "invalid type: an integer,
// expected a boolean". The default branch takes signed and unsigned integers alike.
std::string kind_of(const json& j) {
  switch (j.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::string:
      return "a string";
    case json::value_t::array:
      return "a sequence";
    case json::value_t::object:
      return "a map";
    case json::value_t::number_float:
      return "a floating point number";
    default:
      return "an integer";
  }
}

std::string wrong(const json& j, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", kind_of(j), expected);
}

// Has no general body: only the three specialisations below exist, so asking for another type does
// not build. None of them converts, so the text "1" is not accepted as a number.
template <class T>
std::expected<T, std::string> get(const json& j, std::string_view expected);

template <>
std::expected<std::string, std::string> get(const json& j, std::string_view expected) {
  if (!j.is_string()) return std::unexpected(wrong(j, expected));
  return j.get<std::string>();
}
template <>
std::expected<bool, std::string> get(const json& j, std::string_view expected) {
  if (!j.is_boolean()) return std::unexpected(wrong(j, expected));
  return j.get<bool>();
}
template <>
std::expected<std::uint64_t, std::string> get(const json& j, std::string_view expected) {
  // The parser stores non-negative integers as unsigned; one held as signed also passes when it is
  // not negative. A float is refused even when whole, such as 5.0.
  if (!j.is_number_unsigned() && !(j.is_number_integer() && j.get<std::int64_t>() >= 0)) {
    return std::unexpected(wrong(j, expected));
  }
  return j.get<std::uint64_t>();
}

// Null means "no value" and is not an error, but a value of the wrong type still is. A key that is
// absent altogether is dealt with by the caller.
template <class T>
std::expected<std::optional<T>, std::string> get_optional(const json& j, std::string_view expected) {
  if (j.is_null()) return std::optional<T>();
  auto v = get<T>(j, expected);
  if (!v) return std::unexpected(v.error());
  return std::optional<T>(std::move(*v));
}

// A required key of an object; keys of other names are ignored.
const json* field(const json& object, const char* name) {
  // The returned pointer refers into `object`, so it is valid only while that JSON value lives
  // unchanged.
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

std::expected<FileRecord, std::string> read_file(const json& j) {
  if (!j.is_object()) return std::unexpected(wrong(j, "struct FileRecord"));
  FileRecord f;
  const json* path = field(j, "path");
  const json* size = field(j, "size");
  const json* modified = field(j, "last_modified");
  // All three required keys are tested for presence before any type is checked, so a missing field
  // is reported ahead of a mistyped one.
  if (!path) return std::unexpected("missing field `path`");
  if (!size) return std::unexpected("missing field `size`");
  if (!modified) return std::unexpected("missing field `last_modified`");
  auto p = get<std::string>(*path, "a string");
  if (!p) return std::unexpected(p.error());
  auto s = get<std::uint64_t>(*size, "u64");
  if (!s) return std::unexpected(s.error());
  auto m = get<std::uint64_t>(*modified, "u64");
  if (!m) return std::unexpected(m.error());
  f.path = *p;
  f.size = *s;
  f.last_modified = *m;
  if (const json* type = field(j, "content_type")) {
    auto t = get_optional<std::string>(*type, "a string");
    if (!t) return std::unexpected(t.error());
    f.content_type = *t;
  }
  if (const json* contents = field(j, "contents"); contents && !contents->is_null()) {
    if (!contents->is_array()) return std::unexpected(wrong(*contents, "a sequence"));
    std::vector<std::uint8_t> bytes;
    for (const json& b : *contents) {
      // An element outside 0 to 255 is refused before the cast could wrap it: 256 would otherwise
      // become 0. One bad element fails the whole record.
      if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) return std::unexpected(wrong(b, "u8"));
      bytes.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
    }
    f.contents = std::move(bytes);
  }
  return f;
}

// Only "key" is required. "text" and "file" are read independently, so a value may have either,
// both or neither.
std::expected<FormValue, std::string> read_value(const json& j) {
  if (!j.is_object()) return std::unexpected(wrong(j, "struct FormValue"));
  FormValue v;
  const json* key = field(j, "key");
  if (!key) return std::unexpected("missing field `key`");
  auto k = get<std::string>(*key, "a string");
  if (!k) return std::unexpected(k.error());
  v.key = *k;
  if (const json* text = field(j, "text")) {
    auto t = get_optional<std::string>(*text, "a string");
    if (!t) return std::unexpected(t.error());
    v.text = *t;
  }
  if (const json* file = field(j, "file"); file && !file->is_null()) {
    auto f = read_file(*file);
    if (!f) return std::unexpected(f.error());
    v.file = std::move(*f);
  }
  return v;
}

// The fields in order, from an object (absent "accept" allowed) or an array of eight.
std::expected<FileDialogRequest, std::string> read_fields(const json& j) {
  // Both request forms are reduced to eight pointers into `j`, so the checks after this are
  // written once. A null pointer stands for an absent key, which can occur only in the object
  // form.
  std::array<const json*, 8> fields{};
  if (j.is_object()) {
    for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = field(j, field_names[i]);
  } else if (j.is_array()) {
    if (j.size() != fields.size()) {
      return std::unexpected(
          fmt::format("invalid length {}, expected struct FileDialogRequest with 8 elements", j.size()));
    }
    for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = &j[i];
  } else {
    return std::unexpected(wrong(j, "struct FileDialogRequest"));
  }
  // Starts at 1 because index 0, "accept", is the one field that may be absent.
  for (std::size_t i = 1; i < fields.size(); ++i)
    if (!fields[i]) return std::unexpected(fmt::format("missing field `{}`", field_names[i]));

  FileDialogRequest r;
  std::string error;
  // Stores a good result and remembers only the first error. The calls below can then run straight
  // through, and the reported problem is still the earliest bad field in field order.
  auto take = [&](auto result, auto& into) {
    if (!result) {
      if (error.empty()) error = result.error();
      return;
    }
    into = std::move(*result);
  };
  if (fields[0]) take(get_optional<std::string>(*fields[0], "a string"), r.accept);
  take(get<bool>(*fields[1], "a boolean"), r.multiple);
  take(get<bool>(*fields[2], "a boolean"), r.directory);
  take(get<std::string>(*fields[3], "a string"), r.event);
  take(get<std::uint64_t>(*fields[4], "u64"), r.target);
  take(get<bool>(*fields[5], "a boolean"), r.bubbles);
  take(get<std::string>(*fields[6], "a string"), r.target_name);
  // Must come before the values are read, so that an error in a plain field wins over one inside
  // the list.
  if (!error.empty()) return std::unexpected(error);
  if (!fields[7]->is_array()) return std::unexpected(wrong(*fields[7], "a sequence"));
  for (const json& v : *fields[7]) {
    auto value = read_value(v);
    if (!value) return std::unexpected(value.error());
    r.values.push_back(std::move(*value));
  }
  return r;
}

// Unicode white space at both ends.
std::string_view trimmed(std::string_view text) {
  // Decodes a whole character without checking it, so the text must be valid UTF-8 and `p` must be
  // at the start of a character.
  auto is_space_at = [&](const char* p) { return g_unichar_isspace(g_utf8_get_char(p)); };
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  while (begin < end && is_space_at(begin)) begin = g_utf8_next_char(begin);
  // Steps back by characters, not bytes: a wide space such as U+3000 takes three bytes, and its
  // last byte alone would not be recognised.
  while (end > begin) {
    const char* last = g_utf8_find_prev_char(begin, end);
    if (!last || !is_space_at(last)) break;
    end = last;
  }
  return {begin, static_cast<std::size_t>(end - begin)};
}

// Uses ordered_json because plain json sorts its keys, while the reply keeps field order. Empty
// optionals are written as null, so every key is present.
nlohmann::ordered_json json_of(const FormValue& v) {
  nlohmann::ordered_json out;
  out["key"] = v.key;
  out["text"] = v.text ? nlohmann::ordered_json(*v.text) : nullptr;
  if (!v.file) {
    out["file"] = nullptr;
    return out;
  }
  nlohmann::ordered_json f;
  f["path"] = v.file->path;
  f["size"] = v.file->size;
  f["last_modified"] = v.file->last_modified;
  f["content_type"] = v.file->content_type ? nlohmann::ordered_json(*v.file->content_type) : nullptr;
  f["contents"] = v.file->contents ? nlohmann::ordered_json(*v.file->contents) : nullptr;
  out["file"] = std::move(f);
  return out;
}

}  // namespace

std::expected<FileDialogRequest, std::string> read_request(const char* header) {
  if (!header) return std::unexpected("Failed to get x-vexa-data header");
  auto bytes = api::base64_decode(header);
  if (!bytes)
    return std::unexpected(fmt::format("Failed to decode x-vexa-data header from base64: {}", bytes.error()));
  // With exceptions turned off, malformed input comes back as a discarded value, which the next
  // check turns into an error text.
  json j = json::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (j.is_discarded()) {
    return std::unexpected("Failed to parse x-vexa-data header as JSON: the header is not JSON");
  }
  auto request = read_fields(j);
  if (!request) return std::unexpected("Failed to parse x-vexa-data header as JSON: " + request.error());
  return request;
}

std::vector<std::string> Filter::as_extensions() const {
  switch (kind) {
    case FilterKind::extension:
      return {extension};
    case FilterKind::audio:
      return {"mp3", "wav", "ogg"};
    case FilterKind::video:
      return {"mp4", "webm"};
    case FilterKind::image:
      return {"png", "jpg", "jpeg", "gif", "webp"};
    // An exact type such as "image/png" contributes no extensions; it is not translated into
    // "png".
    case FilterKind::mime:
      return {};
  }
  return {};
}

Filter filter_of(std::string_view entry) {
  entry = trimmed(entry);
  // Everything after the first dot is kept, so ".tar.gz" gives "tar.gz". The group comparisons
  // below are exact and case-sensitive; whatever fails them counts as a mime entry, an empty entry
  // included.
  if (entry.starts_with('.')) return {FilterKind::extension, std::string(entry.substr(1))};
  if (entry == "audio/*") return {FilterKind::audio, {}};
  if (entry == "video/*") return {FilterKind::video, {}};
  if (entry == "image/*") return {FilterKind::image, {}};
  return {FilterKind::mime, {}};
}

ChooserFilter chooser_filter(const std::optional<std::string>& accept) {
  // The default passes through the same parsing: ".*" has the extension "*", which makes the
  // filter name "*.*".
  std::string_view text = accept ? std::string_view(*accept) : ".*";
  ChooserFilter out;
  std::vector<std::string> names;
  for (std::size_t start = 0;;) {
    std::size_t comma = text.find(',', start);
    for (std::string& extension : filter_of(text.substr(start, comma - start)).as_extensions()) {
      // The name has to be built before the next line moves the extension away.
      names.push_back("*." + extension);
      out.extensions.push_back(std::move(extension));
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  for (std::size_t i = 0; i < names.size(); ++i) out.name += (i ? ", " : "") + names[i];
  return out;
}

file_chooser::Panel panel_for(const FileDialogRequest& request) {
  using file_chooser::Pick;
  // For a directory input the accept text is not looked at.
  if (request.directory) {
    return {.pick = request.multiple ? Pick::folders : Pick::folder,
            .title = "",
            .file_name = "",
            .filter_name = "",
            .extensions = {},
            .parent = nullptr};
  }
  ChooserFilter filter = chooser_filter(request.accept);
  return {.pick = request.multiple ? Pick::files : Pick::file,
          .title = "",
          .file_name = "",
          .filter_name = std::move(filter.name),
          .extensions = std::move(filter.extensions),
          .parent = nullptr};
}

// Takes the request by value because its list is edited in place. An empty choice removes the
// input's old values and adds nothing; a failure on one path fails the whole reply.
std::expected<std::string, std::string> reply(FileDialogRequest request,
                                              const std::vector<std::filesystem::path>& chosen) {
  auto& values = request.values;
  auto first = std::ranges::find(values, request.target_name, &FormValue::key);
  // The position of the first old value is taken before the erase. The items ahead of it have
  // other keys and stay, so it remains valid. With keys a, f, b, f and target f it is 1; the erase
  // leaves a, b, and choosing x then y gives a, y, x, b. Without an old value the files go at the
  // end.
  std::size_t pos = static_cast<std::size_t>(first - values.begin());
  std::erase_if(values, [&](const FormValue& v) { return v.key == request.target_name; });
  pos = std::min(pos, values.size());
  for (const auto& path : chosen) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::unexpected("Failed to get file metadata");
    std::uint64_t ms = 0;
    // Times before 1970 stay 0 instead of wrapping. Otherwise seconds and nanoseconds are joined
    // into milliseconds: 5 s and 250000000 ns give 5250.
    if (info.st_mtim.tv_sec >= 0) {
      ms = static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 +
           static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 1'000'000;
    }
    const std::string text = path.string();
    // Native paths can hold any bytes, but dump() throws on text that is not UTF-8, so such a path
    // is turned into an error here.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
      return std::unexpected("Failed to serialize FileDialogRequest to JSON");
    }
    FileRecord file{.path = text,
                    .size = static_cast<std::uint64_t>(info.st_size),
                    .last_modified = ms,
                    .content_type = std::string(mime_of(path)),
                    .contents = std::nullopt};
    // Each goes where the input's first old value stood, so they end up in reverse order.
    values.insert(values.begin() + static_cast<std::ptrdiff_t>(pos),
                  FormValue{.key = request.target_name, .text = std::nullopt, .file = std::move(file)});
  }
  nlohmann::ordered_json out;
  out["accept"] = request.accept ? nlohmann::ordered_json(*request.accept) : nullptr;
  out["multiple"] = request.multiple;
  out["directory"] = request.directory;
  out["event"] = request.event;
  out["target"] = request.target;
  out["bubbles"] = request.bubbles;
  out["target_name"] = request.target_name;
  out["values"] = nlohmann::ordered_json::array();
  for (const FormValue& v : values) out["values"].push_back(json_of(v));
  return out.dump();
}

}  // namespace vexa_desktop::file_dialog
