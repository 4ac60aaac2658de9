#pragma once
// The properties of the elements a component adds to the page head through its document
// (Document::create_meta and the others). Unset properties are left off the element.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vdom/node.hpp"

namespace vdom {

// Attributes the records have no field for, put on the element first, in this order.
using HeadAttributes = std::vector<std::pair<std::string, std::string>>;

struct MetaProps {
  std::optional<std::string> property = std::nullopt;
  std::optional<std::string> name = std::nullopt;
  std::optional<std::string> charset = std::nullopt;
  std::optional<std::string> http_equiv = std::nullopt;
  std::optional<std::string> content = std::nullopt;
  std::optional<std::string> data = std::nullopt;
  HeadAttributes additional_attributes = {};
};

struct ScriptProps {
  std::optional<bool> defer = std::nullopt;
  std::optional<std::string> crossorigin = std::nullopt;
  std::optional<std::string> fetchpriority = std::nullopt;
  std::optional<std::string> integrity = std::nullopt;
  std::optional<bool> nomodule = std::nullopt;
  std::optional<std::string> nonce = std::nullopt;
  std::optional<std::string> referrerpolicy = std::nullopt;
  std::optional<std::string> type = std::nullopt;
  std::optional<std::string> src = std::nullopt;
  HeadAttributes additional_attributes = {};
  std::vector<Node> children = {};  // a single text child is the script's text
};

struct StyleProps {
  std::optional<std::string> href = std::nullopt;
  std::optional<std::string> media = std::nullopt;
  std::optional<std::string> nonce = std::nullopt;
  std::optional<std::string> title = std::nullopt;
  HeadAttributes additional_attributes = {};
  std::vector<Node> children = {};  // a single text child is the sheet's text
};

struct LinkProps {
  std::optional<std::string> rel = std::nullopt;
  std::optional<std::string> media = std::nullopt;
  std::optional<std::string> title = std::nullopt;
  std::optional<bool> disabled = std::nullopt;
  std::optional<std::string> as = std::nullopt;
  std::optional<std::string> sizes = std::nullopt;
  std::optional<std::string> href = std::nullopt;
  std::optional<std::string> cross_origin = std::nullopt;
  std::optional<std::string> referrer_policy = std::nullopt;
  std::optional<std::string> fetch_priority = std::nullopt;
  std::optional<std::string> href_lang = std::nullopt;
  std::optional<std::string> integrity = std::nullopt;
  std::optional<std::string> type = std::nullopt;
  std::optional<std::string> blocking = std::nullopt;
  std::optional<std::string> onload = std::nullopt;
  HeadAttributes additional_attributes = {};
};

}  // namespace vdom
