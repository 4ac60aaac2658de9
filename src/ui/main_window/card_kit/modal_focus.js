// Tab is taken in the capture phase, before the page moves the focus: the card's enabled, shown
// controls in page order, wrapping at both ends; a card without any keeps the focus itself. The
// key is matched by its place: with Shift, GTK names it ISO_Left_Tab, which the page may not
// call "Tab". The open card is the newest one that no card above it made inert.
//
// The page keeps a short trail of what held the focus (null: nothing did), and where each control
// stood as it took it: its ancestors, each with its place among its parent's children. A card
// that opens remembers the last control outside itself that is still in the page (not the entry
// of a menu or list that closed as the card opened), and when it closes the focus goes back there,
// so the keyboard goes on where it was. When that control is gone, now or a moment later (a
// deleted row, a row's button), the one now at its place takes the focus, or the nearest one where
// its list got shorter; failing both, the card still open on top takes it. A card that gets the
// focus so, or was itself the opener, takes it in its first field when it has one: typing goes on
// there. A control that vanishes from an open card while holding the focus hands it on the same
// way.
{
  const openCard = () => {
    const cards = [...document.querySelectorAll('[aria-modal="true"]')].filter((c) => !c.closest('[inert]'));
    return cards[cards.length - 1];
  };
  if (!window._modalTabKeeper) {
    window._modalTabKeeper = true;
    const focusable = 'button, input, select, textarea, a[href], [tabindex]:not([tabindex="-1"])';
    const usable = (el) =>
      el.isConnected && !el.disabled && !el.closest('[inert]') && el.getClientRects().length > 0;
    document.addEventListener('keydown', (e) => {
      if (e.code !== 'Tab' || e.ctrlKey || e.altKey || e.metaKey) return;
      const card = openCard();
      if (!card) return;
      e.preventDefault();
      const stops = [...card.querySelectorAll(focusable)].filter(usable);
      if (stops.length === 0) { card.focus(); return; }
      const at = stops.indexOf(document.activeElement);
      const step = e.shiftKey ? stops.length - 1 : 1;
      const next = at < 0 ? (e.shiftKey ? stops.length - 1 : 0) : (at + step) % stops.length;
      stops[next].focus();
    }, true);
    window._focusTrail = [];
    const places = new WeakMap();
    const placeOf = (el) => {
      const steps = [];
      for (let e = el; e.parentElement; e = e.parentElement)
        steps.push([e.parentElement, Array.prototype.indexOf.call(e.parentElement.children, e)]);
      return steps;
    };
    const note = (el) => {
      if (el) places.set(el, placeOf(el));
      window._focusTrail.push(el);
      if (window._focusTrail.length > 16) window._focusTrail.shift();
    };
    document.addEventListener('focusin', (e) => note(e.target), true);
    // Focus that went nowhere leaves no opener, but a control blurred because an overlay made
    // the window under it inert is still the one the card was opened from.
    document.addEventListener('focusout', (e) => {
      if (!e.relatedTarget && !e.target.closest('[inert]')) note(null);
    }, true);
    // A place a few levels up at most: beyond that the page around it has changed too much for
    // what stands there to be meant.
    const NEAR = 4;
    const inPopup = (el) => !!el.closest('[role="menu"], [role="listbox"]');
    const standIn = (el) => {
      if (usable(el)) return el;
      const steps = places.get(el) || [];
      const kept = steps.findIndex(([parent]) => parent.isConnected);
      if (kept < 0 || kept >= NEAR) return null;
      // The nodes now at its place, from the one under the kept parent down: path[k] stands
      // where the control's ancestor `kept - k` levels up stood.
      const path = [];
      for (let i = kept, at = steps[kept][0]; i >= 0 && at.children.length > 0; --i) {
        at = at.children[Math.min(steps[i][1], at.children.length - 1)];
        path.push(at);
      }
      // A row, or a control of one: the row itself when it stayed, else the row now at its place.
      const row = steps.findIndex(([parent]) => parent.getAttribute('role') === 'listitem');
      if (row >= 0) {
        const now = kept <= row ? steps[row][0] : path[kept - row - 1];
        if (now && usable(now)) return now;
      }
      for (let k = path.length - 1; k >= 0; --k) {
        const found = [path[k], ...path[k].querySelectorAll(focusable)].find((e) => e.matches(focusable) && usable(e));
        if (found) return found;
      }
      return null;
    };
    // What had the focus as the card opened: the last control outside it still in the page,
    // passing over the entries of a menu or list that closed as it opened and the controls of a
    // card that closed with it. A control of the page that went before the card opened leaves
    // none: the focus was lost already, and nothing the user passed on the way there is meant.
    const modal = (el) => el.getAttribute('aria-modal') === 'true';
    const wasInCard = (el) => modal(el) || (places.get(el) || []).some(([parent]) => modal(parent));
    window._focusOpener = (card) => {
      const trail = window._focusTrail;
      for (let i = trail.length - 1; i >= 0; --i) {
        const el = trail[i];
        if (!el) return null;
        if (card.contains(el) || inPopup(el) || (!el.isConnected && wasInCard(el))) continue;
        if (!el.isConnected) return null;
        places.set(el, placeOf(el));
        return el;
      }
      return null;
    };
    // Focus handed back to a control, or to one standing in for it: the page's key listener gives
    // it the way `like` (the control that had it) held the focus, by the keys or not, never the
    // way the stand-in itself held it once.
    const giveBack = (el, like) => {
      window._kvGivingBack = like || el;
      try {
        el.focus();
      } finally {
        window._kvGivingBack = false;
      }
    };
    const focusInto = (card) => {
      const field = [...card.querySelectorAll('input, textarea')].find(usable);
      (field || card).focus();
    };
    const lost = () => !document.activeElement || document.activeElement === document.body;
    // The control the focus went back to may vanish a moment later, once the engine has done
    // what the card asked (a deleted row): the one at its place takes the focus then. Or its list
    // is drawn again with another one in its place: when its text is elsewhere in the list it
    // moved there, and a text new to the list is the same one renamed. Watched until one of
    // these happens or the focus leaves it.
    const keep = (el) => {
      window._focusKeep?.disconnect();
      const list = el.parentElement;
      const said = (e) => e.innerText.trim();
      const before = [...list.children].map(said);
      const was = said(el);
      const named = (e) => e.getAttribute('aria-label');
      const names = [...list.children].map(named);
      const watch = new MutationObserver(() => {
        // Gone, or still in the page but disabled (a row drawn again in place with the open
        // project's contents): the focus goes, or is about to.
        const here = el.isConnected && usable(el);
        if (here && document.activeElement === el && said(el) === was) return;
        watch.disconnect();
        let next = null;
        if (here && document.activeElement === el) {
          // Only rows move or get renamed; any other control whose text changed is still itself.
          if (list.getAttribute('role') !== 'list') return;
          const now = [...list.children];
          const renamed = now.filter((e) => !before.includes(said(e)));
          next = now.find((e) => said(e) === was) || (renamed.length === 1 ? renamed[0] : null);
        } else if (!here && (lost() || document.activeElement === el || document.activeElement === window._kvStandIn) &&
                   !openCard()) {
          // A list that keys its rows by what they stand for draws a renamed one anew: the one
          // name new to the list is it, even when the window's keeper already handed the focus
          // to the row now at its place; otherwise that row stands in.
          const fresh = list.isConnected && list.getAttribute('role') === 'list'
            ? [...list.children].filter((e) => !names.includes(named(e))) : [];
          next = fresh.length === 1 ? fresh[0] : standIn(el);
        }
        if (next && next !== el && usable(next)) giveBack(next, el);
      });
      // A row drawn again in place with another's contents may disable the control (the open
      // project's Delete), which drops the focus.
      watch.observe(list, { childList: true, subtree: true, characterData: true, attributeFilter: ['disabled'] });
      for (const [parent] of (places.get(el) || []).slice(1, NEAR)) watch.observe(parent, { childList: true });
      window._focusKeep = watch;
    };
    // What the window's focus keeper shares: a gone control's stand-in, the focus handed on as
    // that control held it, where a control stood.
    window._focusStandIn = standIn;
    window._focusGiveBack = giveBack;
    window._focusPlace = (el) => places.get(el);
    // A press on the dimmed backdrop around the open card would take the focus off it to
    // nothing, and a screen reader with it; the card's own mouse-down handlers still run.
    document.addEventListener('mousedown', (e) => {
      const card = openCard();
      if (card && e.target === card.parentElement) e.preventDefault();
    }, true);
    window._modalOpeners = [];
    // Watches the page only while a card is open: the live view's renders go unobserved.
    window._modalWatch = new MutationObserver(() => {
      const opened = window._modalOpeners;
      let back;
      while (opened.length > 0 && !opened[opened.length - 1].card.isConnected) back = opened.pop().opener;
      if (opened.length === 0) window._modalWatch.disconnect();
      if (back === undefined) {
        // Nothing closed: a control of the open card that vanished with the focus hands it on.
        const last = window._focusTrail[window._focusTrail.length - 1];
        if (!lost() || !last || last.isConnected || inPopup(last)) return;
        const top = openCard();
        if (!top) return;
        const next = standIn(last);
        if (next && top.contains(next)) next.focus();
        else if ((places.get(last) || []).some(([parent]) => parent === top)) focusInto(top);
        return;
      }
      const top = openCard();
      const next = back && standIn(back);
      if (!top) {
        if (next) {
          giveBack(next, back);
          keep(next);
        }
      } else if (next && next !== top && top.contains(next)) giveBack(next, back);
      else if (next === top || !top.contains(document.activeElement)) focusInto(top);
    });
  }
  const card = openCard();
  if (card && !window._modalOpeners.some((o) => o.card === card)) {
    if (window._modalOpeners.length === 0)
      window._modalWatch.observe(document.body, { childList: true, subtree: true });
    window._modalOpeners.push({ card, opener: window._focusOpener(card) });
  }
  if (card && !card.contains(document.activeElement)) card.focus();
}
