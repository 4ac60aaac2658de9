/*
 * Holds rectangle queries open until a test settles them. Each mounted element puts a one-shot
 * sender into a list shared with RectQueries and waits; answer or fail then sends through the
 * entry at that index. The elements share ownership of the list, so it lives as long as they do.
 */
#include "tests/shared-ui/components/page_answers.hpp"

#include "tests/support/still_element.hpp"

namespace shared_ui_test {

namespace {

using RectAnswer = std::expected<vdom::Rect, std::string>;

class WaitingElement final : public test_support::StillElement {
 public:
  WaitingElement(vdom::ElementId id, std::shared_ptr<std::vector<RectQueries::Query>> queries)
      : id_(id), queries_(std::move(queries)) {}
  vdom::ElementId id() const override { return id_; }
  vdom::Task<std::expected<vdom::Rect, std::string>> get_client_rect() override {
    auto [tx, rx] = vdom::oneshot<RectAnswer>();
    queries_->push_back({id_, std::move(tx)});
    auto r = co_await vdom::recv(rx);
    if (!r) co_return std::unexpected("Failed to query the element");
    co_return std::move(*r);
  }

 private:
  vdom::ElementId id_;
  std::shared_ptr<std::vector<RectQueries::Query>> queries_;
};

}  // namespace

void RectQueries::install(vdom::TestHarness& h) {
  h.runtime.set_element_factory(
      [q = queries_](vdom::ElementId id) { return std::make_shared<WaitingElement>(id, q); });
}

void RectQueries::answer(std::size_t i, vdom::Rect r) {
  auto& q = queries_->at(i);
  // The query must still be open: its sender is used once and then cleared.
  q.answer->send(r);
  q.answer.reset();
}

void RectQueries::fail(std::size_t i) {
  auto& q = queries_->at(i);
  q.answer->send(std::unexpected("Failed to query the element"));
  q.answer.reset();
}

}  // namespace shared_ui_test
