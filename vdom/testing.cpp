/*
 * Drives a component tree to rest and plays the browser's part for it. A render yields a batch;
 * the harness applies it to the test document, sends mounted events back to the runtime and runs
 * effects, and repeats until no task is ready and no render is due. Evaluated scripts become
 * records that the test answers through channels, while element handles answer from the document
 * and the rectangles set by the test.
 */
#include "vdom/testing.hpp"

#include <stdexcept>

namespace vdom {

namespace {

// Holds references to the harness's document and rectangles, so it must not outlive the harness.
// Both are looked up when a task runs, so a handle to a removed element yields an error.
class TestElement final : public MountedElement {
 public:
  TestElement(ElementId id, const TestDocument& doc, const std::map<ElementId, Rect>& rects)
      : id_(id), doc_(doc), rects_(rects) {}
  ElementId id() const override { return id_; }
  Task<std::expected<Rect, std::string>> get_client_rect() override {
    auto it = rects_.find(id_);
    if (!doc_.exists(id_) || it == rects_.end()) co_return std::unexpected("Failed to query the element");
    co_return it->second;
  }
  Task<std::expected<void, std::string>> set_focus(bool) override { return done(); }
  Task<std::expected<void, std::string>> scroll_to(ScrollToOptions) override { return done(); }
  Task<std::expected<void, std::string>> scroll(Vector2, ScrollBehavior) override { return done(); }
  Task<std::expected<Vector2, std::string>> get_scroll_offset() override {
    if (!doc_.exists(id_)) co_return std::unexpected("Failed to query the element");
    co_return Vector2{};
  }
  Task<std::expected<Size2, std::string>> get_scroll_size() override {
    auto it = rects_.find(id_);
    if (!doc_.exists(id_) || it == rects_.end()) co_return std::unexpected("Failed to query the element");
    co_return Size2{it->second.width, it->second.height};
  }

 private:
  Task<std::expected<void, std::string>> done() {
    if (!doc_.exists(id_)) co_return std::unexpected("Failed to query the element");
    co_return std::expected<void, std::string>{};
  }
  ElementId id_;
  const TestDocument& doc_;
  const std::map<ElementId, Rect>& rects_;
};

class TestEvaluator final : public Evaluator {
 public:
  TestEvaluator(std::shared_ptr<TestPage::Script> script, QueueReceiver<nlohmann::json> values,
                OneShotReceiver<std::expected<nlohmann::json, std::string>> result)
      : script_(std::move(script)), values_(std::move(values)), result_(std::move(result)) {}

  std::expected<void, std::string> send(const nlohmann::json& value) override {
    script_->received.push_back(value);
    return {};
  }
  Task<std::expected<nlohmann::json, std::string>> recv() override {
    // Qualified, because the member recv hides the free function here.
    auto v = co_await vdom::recv(values_);
    if (!v) co_return std::unexpected("Receive channel closed");
    co_return std::move(*v);
  }
  Task<std::expected<nlohmann::json, std::string>> join() override {
    auto r = co_await vdom::recv(result_);
    if (!r) co_return std::unexpected("oneshot canceled");
    co_return std::move(*r);
  }

 private:
  std::shared_ptr<TestPage::Script> script_;
  QueueReceiver<nlohmann::json> values_;
  OneShotReceiver<std::expected<nlohmann::json, std::string>> result_;
};

}  // namespace

std::unique_ptr<Evaluator> TestPage::eval(std::string text) {
  auto script = std::make_shared<Script>();
  script->text = std::move(text);
  auto [vtx, vrx] = queue<nlohmann::json>();
  auto [rtx, rrx] = oneshot<std::expected<nlohmann::json, std::string>>();
  script->to_native.emplace(std::move(vtx));
  script->result.emplace(std::move(rtx));
  scripts.push_back(script);
  auto ev = std::make_unique<TestEvaluator>(script, std::move(vrx), std::move(rrx));
  // Called last, when the script is listed and its channels are in place, so the callback may
  // answer at once through send or finish with this index.
  if (on_eval) on_eval(scripts.size() - 1, *script);
  return ev;
}

void TestPage::send(std::size_t i, nlohmann::json value) {
  auto& s = *scripts.at(i);
  if (s.to_native) s.to_native->send(std::move(value));
}

// A script returns once: the sender is reset after use, so a second call has no effect. An index
// out of range throws.
void TestPage::finish(std::size_t i, std::expected<nlohmann::json, std::string> result) {
  auto& s = *scripts.at(i);
  if (s.result) s.result->send(std::move(result));
  s.result.reset();
}

void TestPage::drop(std::size_t i) {
  auto& s = *scripts.at(i);
  s.to_native.reset();
  s.result.reset();
}

TestHarness::TestHarness(Node root) : runtime(executor, std::move(root)) {
  // Done in the constructor body because page is declared after runtime and does not exist yet
  // while runtime is built.
  runtime.provide_root_context(std::shared_ptr<Document>(page));
  runtime.set_element_factory(
      [this](ElementId id) { return std::make_shared<TestElement>(id, doc, rects_); });
}

TestHarness::~TestHarness() = default;

void TestHarness::apply(const std::vector<std::uint8_t>& batch) {
  auto r = doc.apply(batch);
  if (!r) throw std::runtime_error("batch rejected by the test document: " + r.error());
  ++batches;
  // Sent after the whole batch is applied, so handlers do not run against a half-edited document.
  for (ElementId id : doc.take_mounted()) runtime.handle_event(EventRecord{"mounted", id, false, {}});
}

void TestHarness::settle() {
  // The cap turns a tree that asks for a new render on every turn into an exception instead of an
  // endless loop.
  for (int i = 0; i < 10000; ++i) {
    executor.run_ready();
    if (!runtime.needs_render()) {
      if (!executor.has_ready()) return;
      continue;
    }
    apply(runtime.render());
    runtime.run_effects();
  }
  throw std::runtime_error("the tree never settles");
}

// Stops at each deadline up to and including the end, so a task wakes at the time it asked for:
// advancing 400 ms from 0 with a 100 ms sleep repeated in a loop wakes it at 100, 200, 300 and
// 400. The first settle lets ready tasks set their timers.
void TestHarness::advance(Duration d) {
  settle();
  const TimePoint end = clock.now() + d;
  for (;;) {
    auto next = executor.next_deadline();
    if (!next || *next > end) break;
    // A deadline already past must not turn the clock back.
    if (*next > clock.now()) clock.set(*next);
    settle();
  }
  clock.set(end);
  settle();
}

bool TestHarness::fire(ElementId id, const std::string& name, nlohmann::json data, bool bubbles) {
  bool prevented = runtime.handle_event(EventRecord{name, id, bubbles, std::move(data)});
  settle();
  return prevented;
}

ElementId TestHarness::by_id(const std::string& html_id) const {
  auto id = doc.find("id", html_id);
  if (!id) throw std::runtime_error("no element with id " + html_id);
  return *id;
}

}  // namespace vdom
