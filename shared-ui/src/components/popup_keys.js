// The keys of an open drop-down list or menu, which floats over an overlay that catches the
// mouse: its current choice (else its first) takes the focus; ArrowUp, ArrowDown, Home and End
// move it among the choices, Enter and Space choose the focused one as a click does, Escape
// clicks the overlay, which closes it, and Tab leaves the focus where it is. While it is open it
// has every key first, on the window in the capture phase: none reaches the window's own keys or
// a dialog under it. Once it has closed, the focus it took goes to `opener` (the element that
// opened it, when known), else back to the element that had it before.
(popup, overlay, opener) => {
  if (!popup || !overlay || popup._kvKeys) return;
  popup._kvKeys = true;
  const back = opener || document.activeElement;
  const choices = () => [...popup.querySelectorAll('[role="option"], [role="menuitem"]')];
  const first = popup.querySelector('[aria-selected="true"]') || choices()[0];
  if (first) first.focus();
  const keys = (e) => {
    if (!popup.isConnected) {
      window.removeEventListener("keydown", keys, true);
      return;
    }
    e.stopPropagation();
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    const all = choices();
    const at = all.indexOf(document.activeElement);
    let next = null;
    switch (e.code) {
      case "ArrowDown": next = all[Math.min(at + 1, all.length - 1)]; break;
      case "ArrowUp": next = all[Math.max(at - 1, 0)]; break;
      case "Home": next = all[0]; break;
      case "End": next = all[all.length - 1]; break;
      case "Enter": case "NumpadEnter": case "Space": if (at >= 0 && !e.repeat) all[at].click(); break;
      case "Escape": overlay.click(); break;
      case "Tab": break;
      default: return;
    }
    e.preventDefault();
    if (next) next.focus();
  };
  window.addEventListener("keydown", keys, true);
  const parent = overlay.parentNode;
  if (!parent) return;
  new MutationObserver((_, watch) => {
    if (popup.isConnected) return;
    watch.disconnect();
    window.removeEventListener("keydown", keys, true);
    const lost = !document.activeElement || document.activeElement === document.body;
    if (lost && back instanceof HTMLElement && back !== document.body && back.isConnected) back.focus();
  }).observe(parent, { childList: true });
}
