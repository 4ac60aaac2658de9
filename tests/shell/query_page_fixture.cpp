// The page side of queries for the headless browser test: the page's query script, and
// query scripts as the shell builds them, by id, as one JSON object.
//   query_page_fixture   {"eval": ..., "queries": {"<id>": script, ...}}
#include <iostream>

#include <nlohmann/json.hpp>

#include "shell/query.hpp"
#include "vdom/page.hpp"

int main() {
  using vexa_desktop::query::query_script;
  nlohmann::json out = {
      {"eval", vdom::page::eval_js},
      {"queries",
       {{"1", query_script(1, "vexa.send(1); vexa.send(\"two\\u2028\"); return {done: true};")},
        {"2", query_script(2, "const a = await vexa.recv(); const b = await vexa.recv(); return [a, b];")},
        {"3", query_script(3, "return ;;; {")},
        {"4", query_script(4, "await null; throw new Error('late');")},
        {"5", query_script(5, "")}}}};
  std::cout << out.dump() << "\n";
}
