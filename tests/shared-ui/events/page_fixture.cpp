// The window events hook's page side for the headless browser test, as one JSON object:
//   {"eval": the page's query script, "install": [two listener queries], "remove": [their removals]}
#include <iostream>

#include <nlohmann/json.hpp>

#include "shared-ui/src/events/scripts.hpp"
#include "shell/query.hpp"
#include "vdom/page.hpp"

int main() {
  using namespace shared_ui::events;
  using vexa_desktop::query::query_script;
  const std::string ids[] = {hook_id(), hook_id()};
  nlohmann::json out = {
      {"eval", vdom::page::eval_js},
      {"install", {query_script(1, listener_script(ids[0])), query_script(2, listener_script(ids[1]))}},
      {"remove", {query_script(3, removal_script(ids[0])), query_script(4, removal_script(ids[1]))}}};
  std::cout << out.dump() << "\n";
}
