#!/usr/bin/python3
# Reads the editor's controls from the accessibility bus, as a screen reader does, and checks
# that each has its name, its role and its checked state.
#   accessibility-tree.py PID CHECKED...   CHECKED: the names of the checked toolbar buttons
# Waits until the tree shows those states, then prints it ("role "name" (description) [states]",
# indented)
# and exits 0; exits 1 naming what is missing or wrong.
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

ACCESSIBLE = "org.a11y.atspi.Accessible"
# Bits of the state set.
STATES = {4: "checked", 8: "enabled", 11: "focusable", 12: "focused", 25: "showing", 30: "visible"}
# Roles of controls a person uses or reads; each must have a name.
CONTROLS = {"push button", "check box", "toggle button", "button menu", "menu item", "check menu item",
            "radio menu item", "menu", "popup menu", "menu bar", "tool bar", "status bar", "text", "frame"}

ALIGNMENTS = ["Links", "Zentriert", "Rechts"]
FONTS = ["Kingthings", "Kingthings Shadowed", "Tahoma", "Daedric", "Handwritten"]
COLOURS = ["Schwarz", "Dunkelgrau", "Hellgrau", "Weiß", "Rot", "Gelb", "Grün", "Cyan", "Blau", "Violett"]
TOOLBAR_CHECKS = ALIGNMENTS + FONTS + ["Bearbeiten", "Exportieren", "Hilfe anzeigen/ausblenden"]
# (the nearest named container, role, name) of every control the window must show.
EXPECTED = (
    [("Tessaryn Bucheditor", "text", pane) for pane in ("Buch", "Quelltext", "Hilfe")]
    + [("Werkzeugleiste", "check box", name) for name in TOOLBAR_CHECKS]
    + [("Werkzeugleiste", "button menu", "Farbe wählen"), ("Werkzeugleiste", "push button", "Bild einbinden")]
    + [("Menüleiste", "menu item", name) for name in ("Datei", "Extras", "Format", "Hilfe")]
    + [("Datei", "menu item", name) for name in ("Neu", "Öffnen…", "Zuletzt geöffnet", "Sicherungskopien…",
                                                 "Speichern", "Speichern unter…", "Exportieren", "Bearbeiten",
                                                 "Importieren", "Beenden")]
    + [("Extras", "menu item", name) for name in ("Rechtschreibung prüfen", "Sprache", "Suchen…", "Ersetzen…")]
    + [("Format", "menu item", name) for name in ALIGNMENTS + FONTS + ["Farbe", "Bild einbinden"]]
    + [(menu, "popup menu", menu) for menu in ("Datei", "Extras", "Format", "Farbe", "Hilfe")]
    + [("Farbe", "menu item", colour) for colour in COLOURS]
    + [("Hilfe", "menu item", "Hilfe anzeigen")]
    + [("Tessaryn Bucheditor", "status bar", "Statusleiste"), ("Tessaryn Bucheditor", "tool bar", "Werkzeugleiste"),
       ("Tessaryn Bucheditor", "menu bar", "Menüleiste")]
)


def connect():
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                GLib.VariantType("(s)"), 0, 10000, None).unpack()[0]
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


def call(bus, peer, path, interface, method, args, reply):
    return bus.call_sync(peer, path, interface, method, args, GLib.VariantType(reply), 0, 10000, None).unpack()


def read_node(bus, peer, path, depth, container, nodes):
    name = call(bus, peer, path, "org.freedesktop.DBus.Properties", "Get",
                GLib.Variant("(ss)", (ACCESSIBLE, "Name")), "(v)")[0]
    description = call(bus, peer, path, "org.freedesktop.DBus.Properties", "Get",
                       GLib.Variant("(ss)", (ACCESSIBLE, "Description")), "(v)")[0]
    role = call(bus, peer, path, ACCESSIBLE, "GetRoleName", None, "(s)")[0]
    low, high = call(bus, peer, path, ACCESSIBLE, "GetState", None, "(au)")[0]
    bits = low | high << 32
    states = {label for bit, label in STATES.items() if bits >> bit & 1}
    nodes.append({"depth": depth, "container": container, "role": role, "name": name, "description": description,
                  "states": states})
    inner = name if name else container
    if role == "frame" and name.endswith("Tessaryn Bucheditor"):
        inner = "Tessaryn Bucheditor"
    for child_peer, child_path in call(bus, peer, path, ACCESSIBLE, "GetChildren", None, "(a(so))")[0]:
        read_node(bus, child_peer, child_path, depth + 1, inner, nodes)


def editor_tree(bus, pid):
    applications = call(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", ACCESSIBLE,
                        "GetChildren", None, "(a(so))")[0]
    for peer, path in applications:
        owner = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                     "GetConnectionUnixProcessID", GLib.Variant("(s)", (peer,)), "(u)")[0]
        if owner == pid:
            nodes = []
            read_node(bus, peer, path, 0, "", nodes)
            return nodes
    return None


def faults(nodes, checked):
    found = []
    if nodes is None:
        return ["the editor is not on the accessibility bus"]
    listed = {(n["container"], n["role"], n["name"]) for n in nodes}
    for entry in EXPECTED:
        if entry not in listed:
            found.append("missing: %s › %s \"%s\"" % entry)
    for n in nodes:
        # A control the window shows, or an item of its menus, has a name.
        shown = "visible" in n["states"] or n["role"] in ("menu item", "popup menu")
        if n["role"] in CONTROLS and shown and not n["name"]:
            found.append("no name: %s in %s" % (n["role"], n["container"]))
    # The toolbar's checked buttons, and the format menu's checked items, as given.
    bar = sorted(n["name"] for n in nodes if n["container"] == "Werkzeugleiste" and "checked" in n["states"])
    if bar != sorted(checked):
        found.append("toolbar checked: %s, expected %s" % (bar, sorted(checked)))
    menu = sorted(n["name"] for n in nodes if n["container"] == "Format" and "checked" in n["states"])
    wanted = sorted(name for name in checked if name in ALIGNMENTS + FONTS)
    if menu != wanted:
        found.append("format menu checked: %s, expected %s" % (menu, wanted))
    help_item = [n for n in nodes if n["container"] == "Hilfe" and n["name"] == "Hilfe anzeigen"]
    help_shown = "Hilfe anzeigen/ausblenden" in checked
    if help_item and ("checked" in help_item[0]["states"]) != help_shown:
        found.append("the help item is %schecked" % ("not " if help_shown else ""))
    return found


def main():
    pid = int(sys.argv[1])
    checked = sys.argv[2:]
    bus = connect()
    deadline = time.monotonic() + 60
    while True:
        try:
            nodes = editor_tree(bus, pid)
        except GLib.Error as error:
            nodes, reading = None, error.message
        else:
            reading = None
        found = faults(nodes, checked)
        if not found:
            break
        if time.monotonic() > deadline:
            if reading:
                found.append("reading the tree failed: " + reading)
            print("\n".join(found), file=sys.stderr)
            return 1
        time.sleep(0.3)
    for n in nodes:
        described = " (%s)" % n["description"] if n["description"] else ""
        print("%s%s \"%s\"%s [%s]" % ("  " * n["depth"], n["role"], n["name"], described,
                                      ", ".join(sorted(n["states"]))))
    return 0


sys.exit(main())
