// A focused drop-down's button opens its list from the keyboard with Enter, Space or ArrowDown,
// as a click does; the window's own keys never see these presses. One listener for the page,
// on the document, so it runs before the window's.
if (!window._kvDropdownKeys) {
  window._kvDropdownKeys = true;
  document.addEventListener("keydown", (e) => {
    const button = e.target;
    if (!(button instanceof HTMLButtonElement) || !button.parentElement?.classList.contains("dropdown-container")) return;
    if (e.ctrlKey || e.altKey || e.metaKey || !["Enter", "NumpadEnter", "Space", "ArrowDown"].includes(e.code)) return;
    e.preventDefault();
    e.stopPropagation();
    if (!e.repeat) button.click();
  });
}
