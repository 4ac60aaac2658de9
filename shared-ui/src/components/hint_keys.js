// A hint shown under the pointer goes when the keyboard moves the focus on: it would cover the
// control that now has the focus ring. A pointer press that focuses its own control leaves it.
// The hint hears it as its element's "cancel" event. One set of listeners for the page.
if (!window._kvHintKeys) {
  window._kvHintKeys = true;
  let byKeys = false;
  window.addEventListener("keydown", () => { byKeys = true; }, true);
  for (const kind of ["mousedown", "pointerdown"]) window.addEventListener(kind, () => { byKeys = false; }, true);
  document.addEventListener("focusin", () => {
    const hint = document.querySelector(".tooltip");
    if (byKeys && hint && !hint.hasAttribute("aria-hidden")) hint.dispatchEvent(new Event("cancel"));
  }, true);
}
