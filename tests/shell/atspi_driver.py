#!/usr/bin/python3
# Drives the client as a screen reader does, through AT-SPI alone (pyatspi,
# the library Orca is built on): it reads the client's accessible tree and
# acts on it with AT-SPI actions and the editable-text interface, never with
# the pointer or the keyboard.
#
#   atspi_driver.py <pid of the client>
#
# It answers on standard output, one JSON object a line, and takes its cue
# from standard input, one word a line, so that the test can play the office
# service's part between the steps:
#
#   -> {"step": "pairing", "tree": [...]}       the pairing screen
#   -> {"step": "refused", "alert": "..."}      a wrong code, and the alert
#                                               announced for it
#   -> {"step": "paired"}                       the right code, accepted
#   <- signal                                   the test sent a signal
#   -> {"step": "queue", "tree": [...]}         the queue with its row
#   -> {"step": "acknowledged"}                 "On my way" pressed, done shown
#   -> {"step": "done"}                         the row is gone
#   -> {"step": "failed", "why": "..."}         and the driver stops
#
# Every wait is a bounded poll of the tree (and of the events the client
# raises), never a fixed sleep.
import json
import sys
import time

import pyatspi
from gi.repository import GLib

WAIT_SECONDS = 30
POLL_SECONDS = 0.05

events = []


def say(**message):
    sys.stdout.write(json.dumps(message) + "\n")
    sys.stdout.flush()


def fail(why):
    # What the driver last saw, to tell why.
    window = seen.get("window")
    say(step="failed", why=why, tree=tree(window) if window is not None else [])
    sys.exit(1)


def pump():
    """Lets the event listeners run (the GLib main context, not blocking)."""
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


seen = {}


def wait_for(what, probe):
    deadline = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < deadline:
        pump()
        try:
            found = probe()
        except Exception:  # an object went while it was read
            found = None
        if found:
            return found
        time.sleep(POLL_SECONDS)
    fail("waited in vain for " + what)


def states(node):
    s = node.getState()
    names = []
    for state, name in ((pyatspi.STATE_FOCUSED, "focused"), (pyatspi.STATE_CHECKED, "checked"),
                        (pyatspi.STATE_SENSITIVE, "sensitive"), (pyatspi.STATE_SHOWING, "showing"),
                        (pyatspi.STATE_IS_DEFAULT, "default")):
        if s.contains(state):
            names.append(name)
    return names


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def walk(node, depth=0):
    """The nodes that show, depth first, as a screen reader meets them."""
    if node is None or not showing(node):
        return
    yield node, depth
    for i in range(node.childCount):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def tree(root):
    out = []
    for node, depth in walk(root):
        entry = {"role": node.getRoleName(), "name": node.name, "depth": depth, "states": states(node)}
        if node.description:
            entry["description"] = node.description
        if node.getRole() == pyatspi.ROLE_COMBO_BOX or node.getRole() == pyatspi.ROLE_TEXT:
            labels = [t.name for r in node.getRelationSet()
                      if r.getRelationType() == pyatspi.RELATION_LABELLED_BY
                      for t in (r.getTarget(i) for i in range(r.getNTargets()))]
            if labels:
                entry["labelledBy"] = labels
        out.append(entry)
    return out


def find(root, role, name=None, starts=None):
    for node, _ in walk(root):
        if node.getRole() != role:
            continue
        if name is not None and node.name != name:
            continue
        if starts is not None and not node.name.startswith(starts):
            continue
        return node
    return None


def press(node, what):
    """The node's press (or toggle) action, through AT-SPI."""
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i).lower() in ("press", "toggle", "click"):
            if not action.doAction(i):
                fail("the action of " + what + " was refused")
            return
    fail(what + " has no press action")


def main():
    pid = int(sys.argv[1])
    desktop = pyatspi.Registry.getDesktop(0)

    def application():
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.get_process_id() == pid:
                return app
        return None

    app = wait_for("the client on the accessibility bus", application)

    # The main window (not the tray panel, told apart by its description).
    def main_window():
        for i in range(app.childCount):
            window = app.getChildAtIndex(i)
            if window is not None and window.getRole() == pyatspi.ROLE_FRAME and showing(window) \
                    and window.description != "Tray panel":
                return window
        return None

    window = wait_for("the main window", main_window)
    seen["window"] = window

    # Announcements: alerts that show (listened to from the start, so that
    # the client knows of the listener by the time it has one to raise).
    def heard(event):
        if event.source.getRole() == pyatspi.ROLE_ALERT and event.detail1 == 1:
            events.append(event.source.name)

    pyatspi.Registry.registerEventListener(heard, "object:state-changed:showing")

    # The pairing screen, read whole.
    wait_for("the setup QR code and its countdown",
             lambda: find(window, pyatspi.ROLE_LABEL, starts="Code refreshes in"))
    say(step="pairing", tree=tree(window))

    # Pair by code: the mode, the code field, the button.
    press(wait_for("Pair with a code", lambda: find(window, pyatspi.ROLE_PUSH_BUTTON, "Pair with a code")),
          "Pair with a code")
    field = wait_for("the code field", lambda: find(window, pyatspi.ROLE_TEXT, "Pairing code"))
    if "focused" not in states(field):
        fail("the code field has no focus after Pair with a code")

    def enter(code):
        if not field.queryEditableText().setTextContents(code):
            fail("the code field took no text")

    def pair_button():
        button = find(window, pyatspi.ROLE_PUSH_BUTTON, "Pair device")
        return button if button is not None and "sensitive" in states(button) else None

    # A wrong code first: the refusal is an alert that is announced.
    enter("wxyz0000")
    press(wait_for("Pair device", pair_button), "Pair device")
    alert = wait_for("the refusal", lambda: find(window, pyatspi.ROLE_ALERT))
    wait_for("the refusal announced", lambda: events)
    say(step="refused", alert=alert.name, announced=events[-1])

    enter("abcd1234")
    press(wait_for("Pair device", pair_button), "Pair device")
    wait_for("the paired screen", lambda: find(window, pyatspi.ROLE_TEXT, "Pairing code") is None
             and find(window, pyatspi.ROLE_PUSH_BUTTON, "Pair device") is None)
    say(step="paired")

    if sys.stdin.readline().strip() != "signal":
        fail("no signal")
    on_my_way = wait_for("On my way", lambda: find(window, pyatspi.ROLE_PUSH_BUTTON, "On my way"))
    say(step="queue", tree=tree(window))
    press(on_my_way, "On my way")
    wait_for("the row acknowledged", lambda: find(window, pyatspi.ROLE_PUSH_BUTTON, "On my way") is None
             and find(window, pyatspi.ROLE_PUSH_BUTTON, "Done"))
    say(step="acknowledged")
    press(find(window, pyatspi.ROLE_PUSH_BUTTON, "Done"), "Done")
    wait_for("the row gone", lambda: find(window, pyatspi.ROLE_PUSH_BUTTON, "Done") is None)
    say(step="done")


if __name__ == "__main__":
    main()
