"""What the checks through the accessibility tree (AT-SPI, read with pyatspi) share: waiting
while the accessibility events are pumped, and finding, reading and pressing the controls."""

import time

from gi.repository import GLib


def pump(seconds):
    deadline = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while time.monotonic() < deadline:
        if not context.iteration(False):
            time.sleep(0.02)


def wait_for(find, seconds=20):
    """Calls find until it returns something, pumping the accessibility events meanwhile;
    None when nothing came within the given seconds."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = find()
        if found:
            return found
        pump(0.1)
    return None


def descendants(node, roles=None):
    for child in node:
        if child is None:
            continue
        if roles is None or child.getRole() in roles:
            yield child
        yield from descendants(child, roles)


def child_named(node, role, name):
    return next((child for child in descendants(node, {role}) if child.name == name), None)


def do_action(node, name):
    """Does the node's action of that name; False when it offers none."""
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == name:
            return action.doAction(i)
    return False


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)
