#!/usr/bin/python3
"""A screen reader's view of one program, for the end-to-end tests: reads the program's
accessible tree through AT-SPI (as Orca does) and answers one JSON request a line on stdin
with one JSON line on stdout. It runs as a process of its own so that it joins the test's
own session bus (DBUS_SESSION_BUS_ADDRESS), whatever bus the test runner has.

Requests:
  {"op": "tree"}                 the program's tree: nested {role, name, states,
                                 labelled_by, label_for, children}
  {"op": "focused"}              the object with the focus, as a screen reader follows it:
                                 the last control that announced it took the focus, or,
                                 when that is the browser pane, the element of the page
                                 inside it that has the focus; {role, name}, null before any
  {"op": "press", "name": N}     the default action of the push button named N
  {"op": "fill", "role": R, "index": I, "text": T}
                                 puts T into the I-th editable object of role R in the page
  {"op": "activate", "role": R, "name": N}
                                 the default action of the page's object of role R and name N

usage: atspi_client.py PROGRAM_NAME
"""

import json
import select
import sys
import time

import pyatspi
from gi.repository import GLib

# The page in the pane can hold many objects; the walk stops this deep.
MAX_DEPTH = 40


def application(name, timeout=20):
    deadline = time.monotonic() + timeout
    while True:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == name:
                return app
        if time.monotonic() > deadline:
            return None
        time.sleep(0.2)


# Roles that at-spi2-core has renamed, by the name the suites use for them: Debian 13's
# enumeration calls the push button "button" (Debian 12: "push-button").
ROLE_NAMES = {"button": "push button"}


def role(obj):
    # By the role itself, not its display name, which at-spi2-core has renamed too.
    nick = obj.getRole().value_nick.replace("-", " ")
    return ROLE_NAMES.get(nick, nick)


def states(obj):
    return sorted(pyatspi.stateToString(s) for s in obj.getState().getStates())


def relation_targets(obj, kind):
    names = []
    for relation in obj.getRelationSet():
        if relation.getRelationType() == kind:
            for i in range(relation.getNTargets()):
                target = relation.getTarget(i)
                names.append(target.name if target is not None else None)
    return names


def children(obj):
    for i in range(obj.childCount):
        child = obj.getChildAtIndex(i)
        if child is not None:
            yield child


def describe(obj, depth=0):
    node = {
        "role": role(obj),
        "name": obj.name,
        "states": states(obj),
        "labelled_by": relation_targets(obj, pyatspi.RELATION_LABELLED_BY),
        "label_for": relation_targets(obj, pyatspi.RELATION_LABEL_FOR),
        "children": [],
    }
    if depth < MAX_DEPTH:
        node["children"] = [describe(c, depth + 1) for c in children(obj)]
    return node


def walk(obj, path=(), depth=0):
    """Every object under obj with the (role, name) path to it."""
    yield obj, path
    if depth < MAX_DEPTH:
        here = path + ((role(obj), obj.name),)
        for child in children(obj):
            yield from walk(child, here, depth + 1)


class FocusTracker:
    """The last object of the program that announced it took the focus. The page's own
    objects live in the engine's web process, whose focus events do not reach the bus
    through its sandbox: inside the pane, the object with the focus state is looked up."""

    def __init__(self, app_name):
        self.app_name = app_name
        self.last = None
        pyatspi.Registry.registerEventListener(self.changed, "object:state-changed:focused")

    def changed(self, event):
        if not event.detail1:
            return
        try:
            source = event.source
            if source.getApplication().name != self.app_name:
                return
            self.last = source
        except Exception:  # an object gone already: the next event says where the focus is
            pass

    def focused(self):
        if self.last is None:
            return None
        found = self.last
        # Only under the control that has the focus now: the page keeps its own element's
        # focus state while the pane has lost the focus.
        for obj, _ in walk(self.last):
            if obj.getState().contains(pyatspi.STATE_FOCUSED):
                found = obj
        return {"role": role(found), "name": found.name}


def find(app, wanted_role, name=None):
    return [obj for obj, _ in walk(app)
            if role(obj) == wanted_role and (name is None or obj.name == name)]


def do_action(obj):
    action = obj.queryAction()
    action.doAction(0)
    return True


def act_on_first(app, wanted_role, name):
    """The default action of the first such object; found afresh when the one found has
    gone meanwhile (the toolkit may make a control's accessible anew), a few times."""
    for _ in range(3):
        objects = find(app, wanted_role, name)
        if not objects:
            return False
        try:
            return do_action(objects[0])
        except Exception:  # an object gone between the walk and its action
            time.sleep(0.3)
    return False


def answer(app, tracker, request):
    op = request["op"]
    if op == "tree":
        return describe(app)
    if op == "focused":
        return tracker.focused()
    if op == "press":
        return act_on_first(app, "push button", request["name"])
    if op == "activate":
        return act_on_first(app, request["role"], request["name"])
    if op == "fill":
        fields = [o for o in find(app, request["role"])
                  if o.getState().contains(pyatspi.STATE_EDITABLE)]
        if len(fields) <= request["index"]:
            return False
        return bool(fields[request["index"]].queryEditableText().setTextContents(request["text"]))
    raise ValueError(f"unknown request {op!r}")


def main():
    app = application(sys.argv[1])
    print(json.dumps({"ready": app is not None}), flush=True)
    if app is None:
        return 1
    tracker = FocusTracker(sys.argv[1])
    context = GLib.MainContext.default()
    # The events arrive through GLib's loop, run here between the requests.
    while True:
        while context.pending():
            context.iteration(False)
        if not select.select([sys.stdin], [], [], 0.02)[0]:
            continue
        line = sys.stdin.readline()
        if not line:
            return 0
        while context.pending():
            context.iteration(False)
        try:
            reply = {"ok": answer(app, tracker, json.loads(line))}
        except Exception as e:  # the test reads the failure; the client goes on
            reply = {"error": f"{type(e).__name__}: {e}"}
        print(json.dumps(reply, ensure_ascii=False), flush=True)


if __name__ == "__main__":
    sys.exit(main())
