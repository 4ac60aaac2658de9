// A focused drop-down's button opens its list from the keyboard with ArrowDown, and with Enter or
// Space where those work the focused control (the root's `data-key-focus`: the keyboard put the
// focus there, or a card holds it), as a click does; after a pointer press they stay the window's.
// The window's own keys never see the presses that open it. One listener for the page, on the
// document, so it runs before the window's.
if (!window._kvDropdownKeys) {
  window._kvDropdownKeys = true;
  document.addEventListener("keydown", (e) => {
    const button = e.target;
    if (!(button instanceof HTMLButtonElement) || !button.parentElement?.classList.contains("dropdown-container")) return;
    if (e.ctrlKey || e.altKey || e.metaKey || !["Enter", "NumpadEnter", "Space", "ArrowDown"].includes(e.code)) return;
    if (e.code !== "ArrowDown" && !document.documentElement.hasAttribute("data-key-focus")) return;
    e.preventDefault();
    e.stopPropagation();
    if (!e.repeat) button.click();
  });
}
