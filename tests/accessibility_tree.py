#!/usr/bin/python3
"""Checks the real program as a screen reader meets it: through the system's accessibility
tree (AT-SPI, read with pyatspi), on an X server, in a D-Bus session of its own.

    xvfb-run -a -s "-noreset" dbus-run-session -- accessibility_tree.py AT_SPI_BUS_LAUNCHER PROGRAM

Every input is named, the drop-downs each by their own name; the font list has the family
it shows as its text (and, with Qt 6.5 or later, as its selection), which follows the
keyboard and says so; «О программе» is a dialog whose labels can be read and whose address
is a link that takes the keyboard and can be pressed."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile

import pyatspi
from gi.repository import Gio, GLib

sys.dont_write_bytecode = True  # nothing written into the source tree
from atspi_support import child_named, descendants, do_action, text_of, wait_for

FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print("FAILED:", what, flush=True)
    return condition


def name_owned(bus, name):
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus", "NameHasOwner", GLib.Variant("(s)", (name,)),
                          GLib.VariantType("(b)"), Gio.DBusCallFlags.NONE, -1, None)
    return reply.unpack()[0]


def action_names(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def main(bus_launcher, program):
    # The folder is the program's and the bus launcher's home and runtime folder; it goes on
    # every way out, also when the test is stopped (SIGTERM, SIGHUP, Ctrl+C).
    def stopped(signum, _frame):
        sys.exit(128 + signum)

    for signum in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, stopped)
    scratch = tempfile.mkdtemp(prefix="korvelin-a11y-")
    try:
        run(bus_launcher, program, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def run(bus_launcher, program, scratch):
    environment = dict(os.environ, HOME=scratch, XDG_RUNTIME_DIR=scratch,
                       QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    launcher = None
    korvelin = None
    try:
        launcher = subprocess.Popen([bus_launcher, "--launch-immediately"], env=environment)
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        if not check(wait_for(lambda: name_owned(bus, "org.a11y.Bus")),
                     "the accessibility bus starts"):
            return
        korvelin = subprocess.Popen([program], env=environment)
        app = wait_for(lambda: next((a for a in pyatspi.Registry.getDesktop(0)
                                     if a is not None and a.name == "korvelin"), None))
        if not check(app is not None, "the program shows in the accessibility tree"):
            return
        frame = wait_for(lambda: child_named(app, pyatspi.ROLE_FRAME, "Korvelin"))
        if not check(frame is not None, "the main window is a frame named Korvelin"):
            return
        check_inputs(frame)
        check_font_list(app, frame)
        check_about_window(app, frame)
    finally:
        # Both are gone before their folder is removed.
        for process in (korvelin, launcher):
            if process is not None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


def qt_version(app):
    return tuple(int(part) for part in app.get_toolkit_version().split(".")[:2])


def selected_names(node):
    if "Selection" not in pyatspi.listInterfaces(node):
        return None
    selection = node.querySelection()
    return [selection.getSelectedChild(i).name for i in range(selection.nSelectedChildren)]


def check_inputs(frame):
    """Every input has a name; no two drop-downs share one."""
    roles = {pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_TEXT, pyatspi.ROLE_CHECK_BOX,
             pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_PUSH_BUTTON}
    inputs = list(descendants(frame, roles))
    check(len(inputs) >= 80, "the main window's inputs are there (%d found)" % len(inputs))
    for node in inputs:
        check(node.name, "a %s has a name" % node.getRoleName())
    combos = [node.name for node in inputs if node.getRole() == pyatspi.ROLE_COMBO_BOX]
    check(len(combos) == 23, "23 drop-downs (%d found)" % len(combos))
    check(len(set(combos)) == len(combos), "each drop-down has a name of its own: %s" % combos)


def check_font_list(app, frame):
    """The font list's shown family, as its text, before and after Down."""
    fonts = child_named(frame, pyatspi.ROLE_COMBO_BOX, "font-family")
    if not check(fonts is not None, "a drop-down named font-family"):
        return
    families = [item.name for item in descendants(fonts, {pyatspi.ROLE_LIST_ITEM})]
    if not check("Text" in pyatspi.listInterfaces(fonts), "the font list has its family as text"):
        return
    before = text_of(fonts)
    check(before in families, "the font list's text %r is one of its families" % before)

    # What Orca listens to: Qt tells a drop-down's selection changed only to those who listen
    # to changes of value.
    changes = []
    pyatspi.Registry.registerEventListener(lambda event: changes.append(event),
                                           "object:text-changed", "object:selection-changed",
                                           "object:property-change:accessible-value")
    tick = child_named(frame, pyatspi.ROLE_CHECK_BOX, "font-family")
    do_action(tick, "Toggle")
    wait_for(lambda: fonts.getState().contains(pyatspi.STATE_ENABLED))
    subprocess.run(["xdotool", "search", "--name", "^Korvelin$", "windowfocus"], check=False)
    wait_for(lambda: frame.getState().contains(pyatspi.STATE_ACTIVE))
    do_action(fonts, "SetFocus")
    wait_for(lambda: fonts.getState().contains(pyatspi.STATE_FOCUSED))
    # Whichever family the reset picked, one step to a neighbour: down, or up from the last,
    # so that it does not matter which fonts the machine has.
    if before not in families or not check(len(families) >= 2,
                                           "two families to move between (%s)" % families):
        return
    at = families.index(before)
    if at + 1 < len(families):
        key, expected = "Down", families[at + 1]
    else:
        key, expected = "Up", families[at - 1]
    subprocess.run(["xdotool", "key", key], check=True)
    check(wait_for(lambda: text_of(fonts) == expected, 10),
          "after %s the text is the family %r (it is %r)" % (key, expected, text_of(fonts)))
    print("the font list, on %s, went from %r to %r" % (key, before, text_of(fonts)), flush=True)
    check(wait_for(lambda: any(event.type.startswith("object:text-changed") and
                               event.source == fonts and event.any_data == expected
                               for event in changes), 10),
          "the change of the font list's text is told")
    # With Qt 6.5 and later the list also has the row it shows as its selection, from which
    # Orca 48 speaks the new family when Qt tells the selection changed.
    if qt_version(app) < (6, 5):
        return
    check(wait_for(lambda: selected_names(fonts) == [expected], 10),
          "the font list's selection is the family %r (it is %s)"
          % (expected, selected_names(fonts)))
    check(wait_for(lambda: any(event.type == "object:selection-changed" and
                               event.source == fonts for event in changes), 10),
          "the change of the font list's selection is told")


def check_about_window(app, frame):
    about_item = child_named(frame, pyatspi.ROLE_MENU_ITEM, "О программе")
    if not check(about_item is not None, "a menu item О программе"):
        return
    do_action(about_item, "Press")
    dialog = wait_for(lambda: child_named(app, pyatspi.ROLE_DIALOG, "О программе"))
    if not check(dialog is not None, "«О программе» is a dialog"):
        return
    labels = [label.name for label in descendants(dialog, {pyatspi.ROLE_LABEL})]
    for text in ("Программа написана", "E-Mail:"):
        check(text in labels, "the dialog's label %r can be read (%s)" % (text, labels))
    links = list(descendants(dialog, {pyatspi.ROLE_LINK}))
    if not check(len(links) == 1, "the dialog holds one link"):
        return
    link = links[0]
    check("@" in link.name, "the link is named by the address (%r)" % link.name)
    check(link.getState().contains(pyatspi.STATE_FOCUSABLE), "the link takes the keyboard")
    check("Press" in action_names(link), "the link can be pressed: %s" % action_names(link))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
    print("%d failed" % len(FAILURES) if FAILURES else "the accessibility tree is as expected")
    sys.exit(1 if FAILURES else 0)
