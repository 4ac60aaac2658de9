#!/usr/bin/python3
"""Prints what a screen reader finds of every application on the accessibility bus: one line per
accessible object, its role, name, pressed state, own text, further states and depth in the tree,
tab-separated ("push button<TAB>Run (Space)<TAB>-<TAB><TAB>focusable,focused<TAB>12"). The pressed
state is "pressed" or "unpressed" for a toggle button and "-" for anything else; the further
states are those of "selected", "expanded", "collapsed", "expandable", "focusable" and "focused"
it has, and "current" for the current item of a list, comma-separated; the depth is 0 for an
application, one more for each step down.
With `--press NAME` it instead presses the button, tab or menu item named NAME as a screen reader
user does, through its action, and fails when there is none. With `--focused` it prints only the objects
that have the keyboard focus, each as its role, its name and "in dialog" or "outside", by whether
it stands inside a dialog. With `--dialogs` it prints each dialog as its name and its
description, what a screen reader reads as the dialog takes the focus.
Run with Debian's /usr/bin/python3 and python3-pyatspi."""
import sys

import pyatspi

# Deep enough for the window's page; a cycle in a broken tree cannot hang the walk.
MAX_DEPTH = 80


def flat(text):
    return text.replace("\t", " ").replace("\n", " ")


def own_text(accessible):
    try:
        text = accessible.queryText()
    except NotImplementedError:
        return ""
    # Children stand in a parent's text as U+FFFC; their own lines carry what they say.
    return text.getText(0, -1).replace("\ufffc", "")


def pressed(accessible):
    if accessible.getRole() != pyatspi.ROLE_TOGGLE_BUTTON:
        return "-"
    return "pressed" if accessible.getState().contains(pyatspi.STATE_PRESSED) else "unpressed"


STATES = [("selected", pyatspi.STATE_SELECTED), ("expanded", pyatspi.STATE_EXPANDED),
          ("collapsed", pyatspi.STATE_COLLAPSED), ("expandable", pyatspi.STATE_EXPANDABLE),
          ("focusable", pyatspi.STATE_FOCUSABLE), ("focused", pyatspi.STATE_FOCUSED)]


def is_current(accessible):
    try:
        attributes = accessible.getAttributes()
    except NotImplementedError:
        return False
    return any(a.startswith("current:") and a != "current:false" for a in attributes)


def states(accessible):
    held = accessible.getState()
    found = [name for name, state in STATES if held.contains(state)]
    if is_current(accessible):
        found.append("current")
    return ",".join(found)


def walk(accessible, depth, out):
    if accessible is None or depth > MAX_DEPTH:
        return
    out.write("\t".join([accessible.getRoleName(), flat(accessible.name or ""), pressed(accessible),
                         flat(own_text(accessible)), states(accessible), str(depth)]) + "\n")
    for i in range(accessible.childCount):
        walk(accessible.getChildAtIndex(i), depth + 1, out)


def walk_focused(accessible, depth, in_dialog, out):
    if accessible is None or depth > MAX_DEPTH:
        return
    in_dialog = in_dialog or accessible.getRole() == pyatspi.ROLE_DIALOG
    if accessible.getState().contains(pyatspi.STATE_FOCUSED):
        out.write("\t".join([accessible.getRoleName(), flat(accessible.name or ""),
                             "in dialog" if in_dialog else "outside"]) + "\n")
    for i in range(accessible.childCount):
        walk_focused(accessible.getChildAtIndex(i), depth + 1, in_dialog, out)


def walk_dialogs(accessible, depth, out):
    if accessible is None or depth > MAX_DEPTH:
        return
    if accessible.getRole() == pyatspi.ROLE_DIALOG:
        out.write("\t".join([flat(accessible.name or ""), flat(accessible.description or "")]) + "\n")
    for i in range(accessible.childCount):
        walk_dialogs(accessible.getChildAtIndex(i), depth + 1, out)


def find_button(accessible, name, depth=0):
    if accessible is None or depth > MAX_DEPTH:
        return None
    pressable = (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_PAGE_TAB,
                 pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_MENU_ITEM)
    if accessible.getRole() in pressable and accessible.name == name:
        return accessible
    for i in range(accessible.childCount):
        found = find_button(accessible.getChildAtIndex(i), name, depth + 1)
        if found is not None:
            return found
    return None


def main():
    desktop = pyatspi.Registry.getDesktop(0)
    apps = [desktop.getChildAtIndex(i) for i in range(desktop.childCount)]
    if len(sys.argv) == 3 and sys.argv[1] == "--press":
        for app in apps:
            button = find_button(app, sys.argv[2])
            if button is not None:
                button.queryAction().doAction(0)
                return 0
        print("no button named " + sys.argv[2], file=sys.stderr)
        return 1
    if sys.argv[1:] == ["--dialogs"]:
        for app in apps:
            walk_dialogs(app, 0, sys.stdout)
        return 0
    if sys.argv[1:] == ["--focused"]:
        for app in apps:
            walk_focused(app, 0, False, sys.stdout)
        return 0
    for app in apps:
        walk(app, 0, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
