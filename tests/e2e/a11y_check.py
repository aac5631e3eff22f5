#!/usr/bin/env python3
"""What a screen reader finds in the running client, read over AT-SPI with pyatspi.

usage: a11y_check.py PID full     the main window, the login window's fields, a
                                  published message's notification and its event, and
                                  the channel pages' text
       a11y_check.py PID pages    the main window and the channel pages' text

Each check prints one line; the first failure ends the run with code 1.
"""
import subprocess
import sys
import time
import urllib.parse
import urllib.request

import pyatspi
from gi.repository import GLib

MAIN_TITLE = "MaroviaV2.0 -- 股市快讯，先人一步"
POPUP_TITLE = "新消息提示"
# The footer of every page newsdesk serves.
PAGE_TEXT = "以上信息仅供参考"
MESSAGE = "沪指放量上涨 券商股领涨"
CHANNEL = "797191167624"


def fail(text):
    print("FAIL: " + text, file=sys.stderr)
    sys.exit(1)


def ok(text):
    print("ok: " + text, flush=True)


def pump(seconds):
    """Runs the GLib loop, which delivers AT-SPI events, for a while."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.iteration(False):
            pass
        time.sleep(0.02)


def wait_for(seconds, probe):
    end = time.monotonic() + seconds
    while True:
        try:
            found = probe()
        except GLib.Error:  # an object went away while it was read
            found = None
        if found or time.monotonic() >= end:
            return found
        pump(0.2)


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def descendants(root, limit=20000):
    """Every object under root, breadth first (web pages are deep)."""
    queue, seen = [root], 0
    while queue and seen < limit:
        obj = queue.pop(0)
        seen += 1
        yield obj
        try:
            queue.extend(child for child in obj if child is not None)
        except GLib.Error:
            continue


def text_of(obj):
    try:
        text = obj.queryText()
        return text.getText(0, text.characterCount)
    except NotImplementedError:
        return ""


def window(app, role, name):
    for child in app:
        if child is not None and child.getRole() == role and child.name == name:
            return child
    return None


def role_names(app):
    return [(c.getRoleName(), c.name) for c in app if c is not None]


def check_main_window(app):
    main = wait_for(10, lambda: window(app, pyatspi.ROLE_FRAME, MAIN_TITLE))
    if main is None:
        fail("no frame named %r among the top-level objects: %r" % (MAIN_TITLE, role_names(app)))
    ok("the main window is a frame named by its title")
    return main


def check_login(app):
    subprocess.run(["xdotool", "mousemove", str(265 + 73 + 32), str(156 + 9 + 27), "click", "1"], check=True)

    def fields():
        dialog = next((c for c in app if c is not None and c.name == "duzu"
                       and c.getState().contains(pyatspi.STATE_SHOWING)), None)
        if dialog is None:
            return None
        edits = [o for o in descendants(dialog)
                 if o.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_ENTRY)]
        return edits if len(edits) == 2 else None

    edits = wait_for(10, fields)
    if edits is None:
        fail("the login window with two fields did not appear: %r" % role_names(app))
    edits.sort(key=lambda o: o.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).y)
    for edit, name, label in ((edits[0], "用户名：", "用户名："), (edits[1], "密码：", "密码：")):
        if edit.name != name:
            fail("the field under %r is named %r" % (name, edit.name))
        labels = [target.name for relation in edit.getRelationSet()
                  if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY
                  for target in (relation.getTarget(i) for i in range(relation.getNTargets()))]
        if labels != [label]:
            fail("the field %r is labelled by %r" % (name, labels))
    if edits[1].getRole() != pyatspi.ROLE_PASSWORD_TEXT:
        fail("the password field's role is %s" % edits[1].getRoleName())
    ok("the login window's fields are named and labelled by their labels")
    # Its close button, at the right of its title strip (the window stands at 559,330).
    subprocess.run(["xdotool", "mousemove", str(559 + 248 + 8), str(330 + 3 + 8), "click", "1"], check=True)
    if not wait_for(10, lambda: not any(c is not None and c.name == "duzu"
                                         and c.getState().contains(pyatspi.STATE_SHOWING) for c in app)):
        fail("the login window did not close")


def check_notification(app):
    events = []

    def record(event):
        try:
            events.append((event.type, event.detail1, event.source.getRole(), event.source.name,
                           event.source.description))
        except GLib.Error:
            events.append((event.type, event.detail1, None, None, None))

    pyatspi.Registry.registerEventListener(record, "object:state-changed:showing")
    pump(0.5)  # the registration reaches the client before the message does
    data = urllib.parse.urlencode({"nid": CHANNEL, "text": MESSAGE}).encode()
    urllib.request.urlopen("http://127.0.0.1:809/admin/publish", data, timeout=5).read()

    shown = lambda: [e for e in events if e[0] == "object:state-changed:showing" and e[1] == 1
                     and e[2] in (pyatspi.ROLE_NOTIFICATION, pyatspi.ROLE_ALERT)]
    announced = wait_for(15, shown)
    if not announced:
        fail("no showing event from a notification or an alert; events: %r" % events)
    pump(1)  # a second announcement of the same showing would be heard twice
    if len(shown()) != 1:
        fail("the message was announced %d times: %r" % (len(shown()), shown()))
    _, _, role, name, description = announced[0]
    if role != pyatspi.ROLE_NOTIFICATION or name != POPUP_TITLE:
        fail("the event came from a %s named %r" % (pyatspi.Role(role).value_nick, name))
    if description != MESSAGE:
        fail("the notification's description is %r, not the message" % description)
    notification = window(app, pyatspi.ROLE_NOTIFICATION, POPUP_TITLE)
    if notification is None or notification.description != MESSAGE:
        fail("the notification is not among the top-level objects: %r" % role_names(app))
    ok("the message shows as a notification, described by its text, with a showing event")
    pyatspi.Registry.deregisterEventListener(record, "object:state-changed:showing")


def documents(app):
    return [o for o in descendants(app) if o.getRole() == pyatspi.ROLE_DOCUMENT_WEB]


def page_text_found(app):
    for document in documents(app):
        for obj in descendants(document, 2000):
            if PAGE_TEXT in text_of(obj) or PAGE_TEXT in (obj.name or ""):
                return document
    return None


def check_pages(app):
    if wait_for(30, lambda: page_text_found(app)) is None:
        found = documents(app)
        fail("no channel page's text can be read (%d documents, %r)" %
             (len(found), [sum(1 for _ in descendants(d, 200)) for d in found]))
    ok("a channel page's text can be read")


def main():
    pid, mode = int(sys.argv[1]), sys.argv[2]
    app = wait_for(30, lambda: application(pid))
    if app is None:
        fail("the client (pid %d) is not on the accessibility bus" % pid)
    if mode == "full":
        check_main_window(app)
        check_login(app)
        check_notification(app)
        check_pages(app)
    elif mode == "pages":
        check_main_window(app)
        check_pages(app)
    else:
        fail("unknown mode " + mode)


if __name__ == "__main__":
    main()
