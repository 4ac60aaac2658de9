#include "src/ui/main_window/card_kit/modal_card.hpp"

#include "vdom/document.hpp"
#include "vdom/event.hpp"

namespace ui::main_window {

// Tab is taken in the capture phase, before the page moves the focus: the card's enabled, shown
// controls in page order, wrapping at both ends; a card without any keeps the focus itself. The
// key is matched by its place: with Shift, GTK names it ISO_Left_Tab, which the page may not
// call "Tab". The open card is the newest one that no card above it made inert.
//
// The page keeps a short trail of what held the focus (null: nothing did). A card that opens
// remembers the last entry outside itself, and when it closes the focus goes back there, so the
// keyboard goes on where it was; when that control is gone, the card still open on top takes it.
const std::string_view MODAL_FOCUS_SCRIPT = R"({
  const openCard = () => {
    const cards = [...document.querySelectorAll('[aria-modal="true"]')].filter((c) => !c.closest('[inert]'));
    return cards[cards.length - 1];
  };
  if (!window._modalTabKeeper) {
    window._modalTabKeeper = true;
    document.addEventListener('keydown', (e) => {
      if (e.code !== 'Tab' || e.ctrlKey || e.altKey || e.metaKey) return;
      const card = openCard();
      if (!card) return;
      e.preventDefault();
      const focusable = 'button, input, select, textarea, a[href], [tabindex]:not([tabindex="-1"])';
      const stops = [...card.querySelectorAll(focusable)]
        .filter((el) => !el.disabled && el.getClientRects().length > 0);
      if (stops.length === 0) { card.focus(); return; }
      const at = stops.indexOf(document.activeElement);
      const step = e.shiftKey ? stops.length - 1 : 1;
      const next = at < 0 ? (e.shiftKey ? stops.length - 1 : 0) : (at + step) % stops.length;
      stops[next].focus();
    }, true);
    window._focusTrail = [];
    const note = (el) => {
      window._focusTrail.push(el);
      if (window._focusTrail.length > 16) window._focusTrail.shift();
    };
    document.addEventListener('focusin', (e) => note(e.target), true);
    // Focus that went nowhere leaves no opener, but a control blurred because an overlay made
    // the window under it inert is still the one the card was opened from.
    document.addEventListener('focusout', (e) => {
      if (!e.relatedTarget && !e.target.closest('[inert]')) note(null);
    }, true);
    window._modalOpeners = [];
    // Watches the page only while a card is open: the live view's renders go unobserved.
    window._modalWatch = new MutationObserver(() => {
      const opened = window._modalOpeners;
      let back;
      while (opened.length > 0 && !opened[opened.length - 1].card.isConnected) back = opened.pop().opener;
      if (opened.length === 0) window._modalWatch.disconnect();
      if (back === undefined) return;
      const top = openCard();
      if (back && back.isConnected && !back.closest('[inert]') && (!top || top.contains(back))) back.focus();
      else if (top && !top.contains(document.activeElement)) top.focus();
    });
  }
  const card = openCard();
  if (card && !window._modalOpeners.some((o) => o.card === card)) {
    if (window._modalOpeners.length === 0)
      window._modalWatch.observe(document.body, { childList: true, subtree: true });
    const trail = window._focusTrail;
    let opener = null;
    for (let i = trail.length - 1; i >= 0; --i)
      if (!(trail[i] && card.contains(trail[i]))) { opener = trail[i]; break; }
    window._modalOpeners.push({ card, opener });
  }
  if (card && !card.contains(document.activeElement)) card.focus();
})";

std::vector<vdom::Prop> modal_card_props(std::string cls, std::string title, std::vector<vdom::Prop> more,
                                         std::string described_by) {
  std::vector<vdom::Prop> props{vdom::attr("class", std::move(cls)),
                                vdom::attr("role", "dialog"),
                                vdom::attr("aria-modal", "true"),
                                vdom::attr("aria-label", std::move(title)),
                                vdom::attr("aria-describedby",
                                           described_by.empty() ? std::nullopt : std::optional(described_by)),
                                vdom::attr("tabindex", "-1"),
                                vdom::on("mounted", [](vdom::Event&) {
                                  if (auto doc = vdom::document()) doc->eval(std::string(MODAL_FOCUS_SCRIPT));
                                })};
  for (auto& p : more) props.push_back(std::move(p));
  return props;
}

}  // namespace ui::main_window
