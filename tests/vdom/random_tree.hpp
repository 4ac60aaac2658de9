#pragma once
// Random element trees and their expected HTML, for the diff tests and the page fixture.
#include <random>
#include <string>

#include "vdom/html.hpp"

namespace testtree {

vdom::Node generate(std::mt19937& rng, int depth);
// A copy with a few random edits: texts, attribute values, children added, removed,
// moved or replaced.
vdom::Node mutate(const vdom::Node& n, std::mt19937& rng, int depth);
std::string expected_html(const vdom::Node& n);

}  // namespace testtree
