#pragma once
// The page as components see it beyond their elements: scripts evaluated in the page
// that can talk back, the window title and elements added to the page head. The shell
// provides one per window as a root context (std::shared_ptr<vdom::Document>); use
// document() to find it.
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "vdom/head.hpp"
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

  // Each adds one head element once the page has applied the render under way (its
  // interpreter is ready then), through create_head_element: the additional attributes, then
  // the set properties under their HTML names, booleans as "true" or "false". Call from a
  // component, listener or task; the document must outlive that render.
  void create_meta(MetaProps props);
  void create_script(ScriptProps props);
  void create_style(StyleProps props);
  void create_link(LinkProps props);
};

// The window's document from the context; null when none was provided.
std::shared_ptr<Document> document();

}  // namespace vdom
