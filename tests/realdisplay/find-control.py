#!/usr/bin/python3
# Finds a control of a running program by its accessible name on the accessibility bus and
# prints the centre of its screen extents as "x y", for xdotool to click.
#   find-control.py PID NAME [SECONDS=60]
# PID is the program's process; NAME is compared exactly. Only a control that is shown and
# has a size counts. Waits up to SECONDS for the program to join the bus and the control to
# show; fails with the names it saw.
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402


def application_of(pid):
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        if application is not None and application.get_process_id() == pid:
            return application
    return None


def shown(node):
    states = node.get_state_set()
    return states.contains(Atspi.StateType.SHOWING) and states.contains(Atspi.StateType.VISIBLE)


def find(node, name, seen):
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is None or not shown(child):
            continue
        child_name = child.get_name()
        if child_name:
            seen.add(child_name)
        if child_name == name:
            extents = child.get_extents(Atspi.CoordType.SCREEN)
            if extents.width > 0 and extents.height > 0:
                return extents
        found = find(child, name, seen)
        if found is not None:
            return found
    return None


def main():
    if len(sys.argv) not in (3, 4):
        print("usage: find-control.py PID NAME [SECONDS]", file=sys.stderr)
        return 2
    pid, name = int(sys.argv[1]), sys.argv[2]
    deadline = time.monotonic() + float(sys.argv[3] if len(sys.argv) == 4 else 60)
    # A program busy on its window's thread answers late: each call gives up after 5 s and
    # the walk starts again, so the deadline holds.
    Atspi.set_timeout(5000, 15000)
    seen = set()
    while True:
        seen.clear()
        try:
            application = application_of(pid)
            extents = find(application, name, seen) if application is not None else None
        except GLib.Error:
            # The program changed its controls while they were walked: look again.
            extents = None
        if extents is not None:
            print(extents.x + extents.width // 2, extents.y + extents.height // 2)
            return 0
        if time.monotonic() > deadline:
            where = "its controls: " + ", ".join(sorted(seen)) if application else "not on the accessibility bus"
            print(f"no shown control named {name!r} in process {pid}; {where}", file=sys.stderr)
            return 1
        time.sleep(0.1)


if __name__ == "__main__":
    sys.exit(main())
