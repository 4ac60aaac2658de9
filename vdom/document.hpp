#pragma once
// The page as components see it beyond their elements: scripts evaluated in the page
// that can talk back, and the window title. The shell provides one per window as a root
// context (std::shared_ptr<vdom::Document>); use document() to find it.
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "vdom/task.hpp"

namespace vdom {

// One script running in the page: values it sends with vexa.send, its result, and
// values sent to it (vexa.recv).
class Evaluator {
 public:
  virtual ~Evaluator() = default;
  virtual std::expected<void, std::string> send(const nlohmann::json& value) = 0;
  virtual Task<std::expected<nlohmann::json, std::string>> recv() = 0;
  virtual Task<std::expected<nlohmann::json, std::string>> join() = 0;
};

class Document {
 public:
  virtual ~Document() = default;
  virtual std::unique_ptr<Evaluator> eval(std::string script) = 0;
  virtual void set_title(std::string title) = 0;
  virtual void create_head_element(std::string tag, std::vector<std::pair<std::string, std::string>> attrs,
                                   std::optional<std::string> contents) = 0;
};

// The window's document from the context; null when none was provided.
std::shared_ptr<Document> document();

}  // namespace vdom
