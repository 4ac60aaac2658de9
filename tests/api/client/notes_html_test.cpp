// Plain text into a dialog body: paragraphs, lists, headings, and everything escaped.
#include <gtest/gtest.h>

#include "api/client/update/notes_html.hpp"

namespace {

using api::client::update::escape_html;
using api::client::update::notes_html;

// A heading or list mark counts only with a blank and text after it, so "#Title" and "#\n##" stay
// paragraphs. One line feed inside a paragraph becomes <br>, an empty line ends the paragraph, and
// the first line that is no item closes a list.
TEST(NotesHtml, TurnsPlainTextIntoParagraphsListsAndHeadings) {
  struct Case {
    const char* text;
    const char* html;
  };
  const Case cases[] = {
      {"", ""},
      {"# Title", "<h1>Title</h1>"},
      {"## Two\n### Three", "<h2>Two</h2><h3>Three</h3>"},
      {"#Title", "<p>#Title</p>"},
      {"#\n##", "<p>#<br>##</p>"},
      {"one\ntwo", "<p>one<br>two</p>"},
      {"one\r\ntwo  \n\nthree", "<p>one<br>two</p><p>three</p>"},
      {"  indented  ", "<p>indented</p>"},
      {"a < b", "<p>a &lt; b</p>"},
      {"- one\n* two\nafter", "<ul><li>one</li><li>two</li></ul><p>after</p>"},
      {"text\n- item", "<p>text</p><ul><li>item</li></ul>"},
      {"- last", "<ul><li>last</li></ul>"},
      {"-no blank", "<p>-no blank</p>"},
      {"para\n# Head\nmore", "<p>para</p><h1>Head</h1><p>more</p>"},
      {"- <b>\n# \"q\" & 'a'", "<ul><li>&lt;b&gt;</li></ul><h1>&quot;q&quot; &amp; 'a'</h1>"},
  };
  for (const auto& c : cases) EXPECT_EQ(notes_html(c.text), c.html) << c.text;
}

// Each character is escaped once: "<" gives "&lt;", not "&amp;lt;". The apostrophe passes through,
// so the result does not fit inside a single-quoted attribute.
TEST(NotesHtml, EscapesTheFourMarkupCharactersOnly) {
  EXPECT_EQ(escape_html(R"(<a href="x">Tom & Jerry's</a>)"),
            "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry's&lt;/a&gt;");
}

}  // namespace
