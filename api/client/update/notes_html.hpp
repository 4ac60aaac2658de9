#pragma once
// Plain text (release notes, messages) made into the HTML of a dialog's body.
#include <string>
#include <string_view>

namespace api::client::update {

// Escapes the double quote, ampersand, less-than and greater-than signs; the apostrophe stays.
std::string escape_html(std::string_view text);

// Paragraphs (lines joined by <br>), "- " and "* " list items, "# " to "### " headings; every
// text escaped.
std::string notes_html(std::string_view text);

}  // namespace api::client::update
