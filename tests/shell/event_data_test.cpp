// The data listeners read from page events: the value the shell attaches for each kind, and
// the converter that hands it back typed, or nothing when the value is of another type.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "shell/event_data.hpp"
#include "tests/support/still_element.hpp"
#include "vdom/event_data.hpp"

using namespace vexa_desktop::events;
using vdom::EventKind;

namespace {

// A minimal element with the fixed id 7, so the mounted test can recognise it after it has passed
// through an event. The rectangle is empty because no test here reads it.
class Element final : public test_support::StillElement {
 public:
  vdom::ElementId id() const override { return 7; }
  vdom::Task<std::expected<vdom::Rect, std::string>> get_client_rect() override { co_return vdom::Rect{}; }
};

// The converter is global to the process, so it is installed before each test and removed
// afterwards; otherwise it would remain set for later tests in the same program.
class EventData : public testing::Test {
 protected:
  void SetUp() override { vdom::set_event_data_converter(std::make_shared<SerializedHtmlEventConverter>()); }
  void TearDown() override { vdom::set_event_data_converter(nullptr); }

  // The event as the shell dispatches it: the page's record, with the shell's value attached.
  static vdom::Event dispatched(const vdom::EventRecord& record,
                                const std::vector<std::filesystem::path>& paths = {}) {
    vdom::Event event(record.name, record.element, record.bubbles, record.data);
    // Listeners get their typed data from this native value, which the converter turns into a
    // record. The paths matter for drags, where they replace the bare file names that the page
    // reports.
    event.native() = event_value(record, paths);
    return event;
  }
};

}  // namespace

TEST_F(EventData, EachKindReadsThePageRecordOfItsEvent) {
  struct Case {
    std::string name;
    nlohmann::json data;
    EventKind kind;
    // Returns void because ASSERT_TRUE leaves the enclosing function with a plain return. A failed
    // assertion thus ends this one check, and the loop goes on to the next case.
    std::function<void(vdom::Event&)> check;
  };
  const std::vector<Case> cases = {
      {"click",
       {{"clientX", 12.5}, {"shiftKey", true}, {"button", 2}},
       EventKind::mouse,
       [](vdom::Event& e) {
         auto d = vdom::event_data<vdom::MouseData>(e, EventKind::mouse);
         ASSERT_TRUE(d);
         EXPECT_EQ(d->clientX, 12.5);
         EXPECT_TRUE(d->shiftKey);
         EXPECT_EQ(d->button, 2);
       }},
      {"pointerdown",
       {{"pointerType", "pen"}, {"pressure", 0.5}},
       EventKind::pointer,
       [](vdom::Event& e) {
         auto d = vdom::event_data<vdom::PointerData>(e, EventKind::pointer);
         ASSERT_TRUE(d);
         EXPECT_EQ(d->pointerType, "pen");
         EXPECT_EQ(d->pressure, 0.5);
       }},
      {"keydown",
       {{"key", "s"}, {"ctrlKey", true}, {"repeat", true}},
       EventKind::keyboard,
       [](vdom::Event& e) {
         auto d = vdom::event_data<vdom::KeyboardData>(e, EventKind::keyboard);
         ASSERT_TRUE(d);
         EXPECT_EQ(d->key, "s");
         EXPECT_TRUE(d->ctrlKey && d->repeat);
       }},
      {"wheel",
       {{"deltaY", -3.0}, {"deltaMode", 1}},
       EventKind::wheel,
       [](vdom::Event& e) {
         auto d = vdom::event_data<vdom::WheelData>(e, EventKind::wheel);
         ASSERT_TRUE(d);
         EXPECT_EQ(d->deltaY, -3.0);
         EXPECT_EQ(d->deltaMode, 1);
       }},
      {"scroll",
       {{"scrollTop", 40}, {"clientHeight", 300}},
       EventKind::scroll,
       [](vdom::Event& e) {
         auto d = vdom::event_data<vdom::ScrollData>(e, EventKind::scroll);
         ASSERT_TRUE(d);
         EXPECT_EQ(d->scrollTop, 40);
         EXPECT_EQ(d->clientHeight, 300);
       }},
      {"resize",
       {{"width", 640}, {"height", 480}},
       EventKind::resize,
       [](vdom::Event& e) {
         auto d = vdom::event_data<vdom::ResizeData>(e, EventKind::resize);
         ASSERT_TRUE(d);
         EXPECT_EQ(d->width, 640);
       }},
      {"animationend",
       {{"animationName", "fade"}, {"elapsedTime", 1.25}},
       EventKind::animation,
       [](vdom::Event& e) {
         auto d = vdom::event_data<vdom::AnimationData>(e, EventKind::animation);
         ASSERT_TRUE(d);
         EXPECT_EQ(d->animationName, "fade");
         // 1.25 has an exact binary form, so comparing it as a float needs no tolerance.
         EXPECT_EQ(d->elapsedTime, 1.25f);
       }},
      {"transitionend",
       {{"propertyName", "opacity"}},
       EventKind::transition,
       [](vdom::Event& e) {
         auto d = vdom::event_data<vdom::TransitionData>(e, EventKind::transition);
         ASSERT_TRUE(d);
         EXPECT_EQ(d->propertyName, "opacity");
       }},
      {"compositionend",
       {{"data", "é"}},
       EventKind::composition,
       [](vdom::Event& e) {
         auto d = vdom::event_data<vdom::CompositionData>(e, EventKind::composition);
         ASSERT_TRUE(d);
         EXPECT_EQ(d->data, "é");
       }},
      {"touchmove",
       {{"touches", {{{"identifier", 1}, {"clientX", 3}}, {{"identifier", 2}}}},
        {"changedTouches", {{{"identifier", 2}}}},
        {"altKey", true}},
       EventKind::touch,
       [](vdom::Event& e) {
         auto d = vdom::event_data<vdom::TouchData>(e, EventKind::touch);
         ASSERT_TRUE(d);
         // Two touches arrive although the second has only an identifier: fields missing from a
         // touch do not cause it to be dropped.
         ASSERT_EQ(d->touches.size(), 2u);
         EXPECT_EQ(d->touches[0].identifier, 1);
         EXPECT_EQ(d->touches[0].clientX, 3);
         EXPECT_EQ(d->touches[1].identifier, 2);
         // The page record has no targetTouches, and a missing list reads as an empty one.
         EXPECT_TRUE(d->targetTouches.empty());
         ASSERT_EQ(d->changedTouches.size(), 1u);
         EXPECT_TRUE(d->altKey);
       }},
      {"error",
       {},
       EventKind::image,
       [](vdom::Event& e) {
         auto d = vdom::event_data<vdom::ImageData>(e, EventKind::image);
         ASSERT_TRUE(d);
         // This case and the "load" case both carry no data, so the flag can come only from the
         // event's name: true for "error", false for "load".
         EXPECT_TRUE(d->load_error);
       }},
      {"load",
       {},
       EventKind::image,
       [](vdom::Event& e) {
         EXPECT_FALSE(vdom::event_data<vdom::ImageData>(e, EventKind::image)->load_error);
       }},
      {"input",
       {{"value", "42"}, {"checked", true}, {"values", {{"gain", {"3", "4"}}}}},
       EventKind::form,
       [](vdom::Event& e) {
         auto d = vdom::event_data<DesktopFormData>(e, EventKind::form);
         ASSERT_TRUE(d);
         EXPECT_EQ(d->value, "42");
         EXPECT_TRUE(d->checked);
         // The page sends one name with a list of values, and the record holds one pair for each
         // value. Here gain with 3 and 4 becomes (gain, 3) and (gain, 4), in that order.
         ASSERT_EQ(d->values.size(), 2u);
         EXPECT_EQ(d->values[0].first, "gain");
         EXPECT_EQ(std::get<std::string>(d->values[0].second), "3");
         EXPECT_EQ(std::get<std::string>(d->values[1].second), "4");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Confirms that the event name maps to the kind its check will ask for. A mismatch stops the
    // test, since the reads below would then be made with the wrong kind.
    ASSERT_EQ(vdom::event_kind(c.name), c.kind);
    vdom::Event event = dispatched({c.name, 1, true, c.data});
    c.check(event);
    c.check(event);  // every read is a fresh copy of the same data
  }
}

TEST_F(EventData, KindsWithoutFieldsGiveAnEmptyRecord) {
  // The first pair is spelled out to fix the element type of the list; the braces that follow are
  // converted to it.
  for (auto [name, kind] : {std::pair{"cancel", EventKind::cancel},
                            {"paste", EventKind::clipboard},
                            {"blur", EventKind::focus},
                            {"ended", EventKind::media},
                            {"selectionchange", EventKind::selection},
                            {"toggle", EventKind::toggle}}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(vdom::event_kind(name), kind);
    // The page data holds a field that these kinds do not use, which must not prevent the empty
    // record from being returned.
    vdom::Event event = dispatched({name, 1, false, {{"ignored", 1}}});
    EXPECT_TRUE(vdom::event_data<vdom::EmptyData>(event, kind));
  }
}

TEST_F(EventData, AValueOfAnotherTypeGivesTheListenerNothing) {
  struct Case {
    const char* what;
    std::any value;
    EventKind kind;
  };
  // Related records are no substitute for the exact one. A form listener needs DesktopFormData, so
  // the plain vdom::FormData is refused, and a drag needs DesktopFileDragEvent, so mouse data
  // alone is refused. An empty std::any gives nothing either.
  const std::vector<Case> cases = {
      {"keyboard record read as mouse", vdom::KeyboardData{}, EventKind::mouse},
      {"wheel record read as mouse", vdom::WheelData{}, EventKind::mouse},
      {"mouse record read as drag", vdom::MouseData{}, EventKind::drag},
      {"page form record read as form", vdom::FormData{}, EventKind::form},
      {"text read as mounted", std::string("7"), EventKind::mounted},
      {"mouse record read as focus", vdom::MouseData{}, EventKind::focus},
      {"nothing read as scroll", std::any(), EventKind::scroll},
  };
  SerializedHtmlEventConverter converter;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Calls the converter directly, then goes through an event and the installed converter below,
    // so the refusal is seen both at its source and where a listener would meet it.
    EXPECT_FALSE(converter.convert(c.kind, c.value).has_value());
    vdom::Event event("x", 1, false, {});
    event.native() = c.value;
    EXPECT_FALSE(vdom::event_data<vdom::MouseData>(event, c.kind));
  }
  // A kind read as another record type: the converter's copy is not what the listener asked for.
  vdom::Event click = dispatched({"click", 1, true, {}});
  // The value is mouse data and the kind is mouse, so the conversion itself succeeds; the result
  // is empty because the caller asks for keyboard data.
  EXPECT_FALSE(vdom::event_data<vdom::KeyboardData>(click, EventKind::mouse));
}

TEST_F(EventData, MountedReadsTwiceAsTheSameElement) {
  auto element = std::make_shared<Element>();
  vdom::Event event("mounted", 7, false, {});
  // std::any tells types apart exactly, so the pointer is converted to the base class before it is
  // stored. A std::shared_ptr<Element> would be a different type from the one read below.
  event.native() = std::shared_ptr<vdom::MountedElement>(element);
  auto first = vdom::event_data<std::shared_ptr<vdom::MountedElement>>(event, EventKind::mounted);
  auto second = vdom::event_data<std::shared_ptr<vdom::MountedElement>>(event, EventKind::mounted);
  ASSERT_TRUE(first && second);
  // Comparing addresses shows that both reads share the original element instead of copying it.
  EXPECT_EQ(first->get(), element.get());
  EXPECT_EQ(second->get(), element.get());
  EXPECT_EQ((*first)->id(), 7u);
}

TEST_F(EventData, NoConverterNoData) {
  // Undoes what SetUp installed. The event still gets its native value, so the empty result below
  // is due to the absent converter.
  vdom::set_event_data_converter(nullptr);
  vdom::Event event = dispatched({"click", 1, true, {{"clientX", 1}}});
  EXPECT_FALSE(vdom::event_data<vdom::MouseData>(event, EventKind::mouse));
  // Event names are looked up without the "on" prefix: "click" has a kind, "onclick" has none.
  EXPECT_FALSE(vdom::event_kind("onclick"));
}

TEST_F(EventData, ADragCarriesTheNativePathsOfItsFiles) {
  // old-take.wav stands before take.wav, and its text also ends in "take.wav", so a plain string
  // suffix test would pick the wrong file.
  const std::vector<std::filesystem::path> native = {"/home/ann/old-take.wav", "/home/ann/take.wav",
                                                     "/srv/sets/mic.cal"};
  struct Case {
    std::string page;
    std::string expected;
  };
  // Matching runs backwards over path components. For "bob/take.wav" the last component fits
  // /home/ann/take.wav, but "bob" differs from "ann", so there is no match and the page's text is
  // returned unchanged.
  const std::vector<Case> cases = {
      {"take.wav", "/home/ann/take.wav"},      // not old-take.wav: whole components only
      {"ann/take.wav", "/home/ann/take.wav"},  // compared from the end
      {"mic.cal", "/srv/sets/mic.cal"},
      {"other.wav", "other.wav"},  // no native path ends with it: the page's name stays
      {"bob/take.wav", "bob/take.wav"},
  };
  for (const Case& c : cases) EXPECT_EQ(native_path_for(c.page, native), c.expected) << c.page;

  vdom::Event drop =
      dispatched({"drop", 1, true, {{"clientX", 5}, {"files", {"take.wav", "other.wav"}}}}, native);
  auto d = vdom::event_data<DesktopFileDragEvent>(drop, EventKind::drag);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->mouse.clientX, 5);
  // The files keep the page's order, and each is resolved separately: the first finds its native
  // path, the second keeps its name.
  EXPECT_EQ(d->files, (std::vector<std::string>{"/home/ann/take.wav", "other.wav"}));
  // The full native list is kept next to the resolved files, including paths that matched none of
  // them: three paths here for two files.
  EXPECT_EQ(d->native_paths, native);
}

TEST(DragPaths, LocalFilesOfTheUriListInOrder) {
  // Percent escapes are decoded, so %20 becomes a space. The https entry and the text that is no
  // URI are skipped without failing the list, and the remaining files keep their order.
  EXPECT_EQ(local_paths({"file:///home/ann/take%201.wav", "https://example.com/x.wav", "file:///srv/mic.cal",
                         "not a uri"}),
            (std::vector<std::filesystem::path>{"/home/ann/take 1.wav", "/srv/mic.cal"}));
  EXPECT_TRUE(local_paths({}).empty());
}
