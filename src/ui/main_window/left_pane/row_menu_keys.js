// The menu key and Shift+F10 on a focused row open the row's menu as a right click does, with
// the menu at the row's lower left corner. WebKitGTK would send its own contextmenu event to
// whatever lies under that corner, which may be the list around the row. One listener for the
// page, on the document.
if (!window._kvRowMenuKeys) {
  window._kvRowMenuKeys = true;
  document.addEventListener("keydown", (e) => {
    const menuKey = e.code === "ContextMenu" || (e.code === "F10" && e.shiftKey);
    if (!menuKey || e.ctrlKey || e.altKey || e.metaKey) return;
    const row = e.target;
    if (!(row instanceof HTMLElement) || row.getAttribute("tabindex") !== "0" || !row.parentElement?.classList.contains("kv-list")) return;
    e.preventDefault();
    const r = row.getBoundingClientRect();
    row.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2, clientX: r.left, clientY: r.bottom }));
  });
}
