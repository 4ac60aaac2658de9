/*
 * Turns the JSON text of an update answer into an UpdateInfo or the text of the first problem
 * found. read_info goes over the text twice: a Shape first follows the parser's events without
 * building a value, then the text is parsed into one, which goes to from_array or from_object.
 * Both walk the one table in fields(), whose readers check a value's type and store it in the
 * record being filled. A failing reader ends the walk, and the half-filled record is dropped.
 */
#include "api/client/update/info.hpp"

#include <fmt/format.h>

#include <array>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

namespace api::client::update {

namespace {

using Json = nlohmann::json;
using Read = std::function<std::expected<void, std::string>(const Json&, UpdateInfo&)>;

struct Field {
  std::string_view name;
  // Looked at for the object form only; the array form must hold a value in every place.
  bool required;
  Read read;
};

std::string wrong_type(std::string_view name, std::string_view expected) {
  return fmt::format("invalid type for `{}`: expected {}", name, expected);
}

Read unsigned_field(std::uint64_t UpdateInfo::*member, std::string_view name) {
  return [=](const Json& v, UpdateInfo& info) -> std::expected<void, std::string> {
    // A number with a minus sign or a fraction fails here, and so does one above 2^64 - 1, which
    // the parser hands over as floating point.
    if (!v.is_number_unsigned()) return std::unexpected(wrong_type(name, "an unsigned 64-bit number"));
    info.*member = v.get<std::uint64_t>();
    return {};
  };
}

Read text_field(std::string UpdateInfo::*member, std::string_view name) {
  return [=](const Json& v, UpdateInfo& info) -> std::expected<void, std::string> {
    if (!v.is_string()) return std::unexpected(wrong_type(name, "a text"));
    info.*member = v.get<std::string>();
    return {};
  };
}

std::expected<void, std::string> read_platform(const Json& v, UpdateInfo& info) {
  // Null leaves the field unset, just as leaving it out of an object does.
  if (v.is_null()) return {};
  if (!v.is_string()) return std::unexpected(wrong_type("platform", "a platform id or null"));
  const auto text = v.get<std::string>();
  info.platform = platform_named(text);
  if (!info.platform) return std::unexpected(fmt::format("unknown platform `{}`", text));
  return {};
}

std::expected<void, std::string> read_manifest_signature(const Json& v, UpdateInfo& info) {
  if (v.is_null()) return {};
  if (!v.is_string()) return std::unexpected(wrong_type("manifest_signature", "a text or null"));
  info.manifest_signature = v.get<std::string>();
  return {};
}

// The fields in the order of the array form.
const std::array<Field, 9>& fields() {
  // Built once, on the first call. An entry's place is its index in the array form, so reordering
  // the table changes what such an answer means.
  static const std::array<Field, 9> table{{
      {"version_epoch", true, unsigned_field(&UpdateInfo::version_epoch, "version_epoch")},
      {"version_display", true, text_field(&UpdateInfo::version_display, "version_display")},
      {"filename", true, text_field(&UpdateInfo::filename, "filename")},
      {"size", true, unsigned_field(&UpdateInfo::size, "size")},
      {"sha256", true, text_field(&UpdateInfo::sha256, "sha256")},
      {"signature", true, text_field(&UpdateInfo::signature, "signature")},
      {"notes", false, text_field(&UpdateInfo::notes, "notes")},
      {"platform", false, read_platform},
      {"manifest_signature", false, read_manifest_signature},
  }};
  return table;
}

std::expected<UpdateInfo, std::string> from_array(const Json& values) {
  // Optional fields count too: eight values give "invalid length 8", and null will do only for
  // platform and manifest_signature.
  if (values.size() != fields().size())
    return std::unexpected(fmt::format("invalid length {}: expected an array of {} values", values.size(),
                                       fields().size()));
  UpdateInfo info;
  for (std::size_t i = 0; i < fields().size(); ++i) {
    if (auto read = fields()[i].read(values[i], info); !read) return std::unexpected(read.error());
  }
  return info;
}

std::expected<UpdateInfo, std::string> from_object(const Json& object) {
  UpdateInfo info;
  // Goes by the table, not by the text, so of two bad fields the one earlier in the table is
  // reported.
  for (const Field& field : fields()) {
    const auto it = object.find(field.name);
    if (it == object.end()) {
      if (field.required) return std::unexpected(fmt::format("missing field `{}`", field.name));
      continue;
    }
    if (auto read = field.read(*it, info); !read) return std::unexpected(read.error());
  }
  return info;
}

// The answer's shape, looked at before any value is built: a parse error, nesting past
// max_nesting (a value built of deep nesting costs far more than its text), or a field the
// record names twice (the built value keeps only the last of two equal keys).
class Shape final : public nlohmann::json_sax<Json> {
 public:
  std::optional<std::string> error;
  // The first name seen twice, whether the table knows it or not. Parsing goes on, so an error
  // further along is still found, and read_info reports that instead.
  std::optional<std::string> doubled;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return enter(); }
  bool key(string_t& name) override {
    // Depth 1 holds the keys of a top-level object only.
    if (depth_ == 1 && !doubled && !keys_.insert(name).second) doubled = name;
    return true;
  }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  bool parse_error(std::size_t, const std::string&, const Json::exception& e) override {
    error = e.what();
    return false;
  }

 private:
  // Level 64 passes; level 65 sets the error and stops the parser by returning false.
  bool enter() {
    if (++depth_ <= max_nesting) return true;
    error = fmt::format("nested deeper than {} levels", max_nesting);
    return false;
  }
  bool leave() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  std::set<std::string> keys_;
};

}  // namespace

std::expected<UpdateInfo, std::string> read_info(std::string_view json) {
  Shape shape;
  // The result is not needed: each false a handler returns comes with `error` set.
  Json::sax_parse(json.begin(), json.end(), &shape);
  if (shape.error) return std::unexpected(std::move(*shape.error));
  if (shape.doubled) return std::unexpected(fmt::format("duplicate field `{}`", *shape.doubled));
  // The shape passed, so the text parses.
  const Json value = Json::parse(json.begin(), json.end(), nullptr, false);
  if (value.is_array()) return from_array(value);
  if (value.is_object()) return from_object(value);
  return std::unexpected(std::string("invalid type: expected an update record (an object or an array)"));
}

}  // namespace api::client::update
