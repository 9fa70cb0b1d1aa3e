#!/usr/bin/python3
"""atspi_check.py PROGRAM CAPTURE: the desktop program as a screen reader (Orca) reads it.

Run by atspi_check.sh inside Xvfb and a private D-Bus session. Starts PROGRAM twice with a
settings folder of its own and reads the window through the AT-SPI bus:

1. a fresh start, no capture, no limits: the tabs say nothing about limits, the time labels are
   empty; the menus and their commands have mnemonics or shortcuts (Alt+F, Ctrl+O, ...); the
   Connect dialog names its "Record into:" box and its browse button;
2. CAPTURE with a bad escape added and a limits file that Curr Out #1 breaks: the reception time
   and the time span are readable (Text interface and description), the EPS Type 0 tab says
   "red limit broken", the chart's description names its bounds, the status line's description
   holds its whole text, and the Capture Report describes its red figures.

Prints one line per check and exits 1 when any failed, 0 when all held, 3 when the program
never appeared on the bus (its display went away: atspi_check.sh starts afresh).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi

APP_NAME = "tarvik-telemetry-decoder"
NOT_STARTED = 3  # exit status when the program never showed up (atspi_check.sh tries again)
failures = []
pending = []  # commands pressed without waiting for their answer


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what)
    if not ok:
        failures.append(what)


def wait_for(what, timeout=30.0, step=0.1):
    """Polls `what` until it returns something true; returns that, or None after `timeout` s."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            got = what()
        except Exception:  # the tree changes under a query: ask again
            got = None
        if got:
            return got
        time.sleep(step)
    return None


def find_app():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == APP_NAME:
            return app
    return None


def descendants(node, depth=0):
    if node is None or depth > 16:
        return
    for child in node:
        if child is None:
            continue
        yield child
        yield from descendants(child, depth + 1)


def find(root, role, name=None):
    for node in descendants(root):
        if node.getRoleName() == role and (name is None or node.name == name):
            return node
    return None


def find_all(root, role):
    return [n for n in descendants(root) if n.getRoleName() == role]


def text_of(node):
    t = node.queryText()
    return t.getText(0, t.characterCount)


def key_binding(node):
    a = node.queryAction()
    return a.getKeyBinding(0) if a.nActions > 0 else ""


def a11y_bus_address():
    out = subprocess.run(
        ["dbus-send", "--session", "--dest=org.a11y.Bus", "--print-reply=literal", "/org/a11y/bus",
         "org.a11y.Bus.GetAddress"], capture_output=True, text=True, timeout=10, check=True).stdout
    return out.strip()


def press_without_waiting(node):
    """Presses `node` (action 0) without waiting for the answer: a command that opens a modal
    dialog answers only when the dialog closes."""
    pending.append(subprocess.Popen(
        ["dbus-send", "--print-reply", "--reply-timeout=60000", "--bus=" + a11y_bus_address(),
         "--dest=" + node.app.bus_name, node.path, "org.a11y.atspi.Action.DoAction", "int32:0"],
        stdout=subprocess.DEVNULL))


class Program:
    def __init__(self, program, home, args):
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
        env.pop("QT_QPA_PLATFORM", None)
        self.process = subprocess.Popen([program] + args, env=env)
        # A program that ended (its display went away) will not appear: no need to wait for it.
        self.app = wait_for(lambda: find_app() or (self.process.poll() is not None and "ended"))
        if self.app == "ended":
            self.app = None
        if self.app is None:
            self.stop()
            print("FAIL  the program did not appear on the AT-SPI bus")
            sys.exit(NOT_STARTED)
        self.window = wait_for(lambda: find(self.app, "frame", "Tarvik Telemetry Decoder"))

    def stop(self):
        for call in pending:
            if call.poll() is None:
                call.kill()
            call.wait()
        pending.clear()
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def tab_names(window):
    return [t.name for t in find_all(window, "page tab")]


def fresh_start(program, home):
    p = Program(program, home, [])
    try:
        w = p.window
        check(tab_names(w) == ["EPS Type 0", "EPS Type 1", "Camera", "ADCS", "debug"],
              "fresh start: the tabs say nothing about limits: %s" % tab_names(w))
        for name in ("Reception time", "Time span"):
            label = find(w, "label", name)
            check(label is not None and "Text" in pyatspi.listInterfaces(label) and text_of(label) == "",
                  "fresh start: %s offers its text, empty before a capture" % name)

        bar = find(p.app, "menu bar")
        tops = {m.name: key_binding(m) for m in bar if m is not None}
        check(tops == {"File": "Alt+F", "TLM File": "Alt+T", "Info": "Alt+I"},
              "menu bar mnemonics: %s" % tops)
        keys = {}
        for menu in ("File", "TLM File"):
            for item in find_all(find(bar, "menu item", menu), "menu item"):
                keys[item.name] = key_binding(item)
        for name, key in (("Open KISS File", "Ctrl+O"), ("Open Archive…", "Ctrl+Shift+O"),
                          ("Export Tables…", "Ctrl+E"), ("Exit", "Ctrl+Q"), ("Next Violation", "F3"),
                          ("Previous Violation", "Shift+F3"), ("Capture Report", "Alt+R"),
                          ("Write TLM File", "Alt+T")):
            check(keys.get(name) == key, "menu item %s: %s (got %r)" % (name, key, keys.get(name)))
        unbound = [n for n, k in keys.items() if not k and n != "(none)"]
        check(not unbound, "every menu item has a mnemonic or a shortcut (none for: %s)" % unbound)

        # The Connect dialog (modal: its command answers when it closes).
        press_without_waiting(find(bar, "menu item", "Connect to KISS Server…"))
        dialog = wait_for(lambda: find(p.app, "dialog", "Connect to KISS Server"))
        check(dialog is not None, "the Connect dialog opens")
        if dialog is not None:
            boxes = [t.name for t in find_all(dialog, "text")]
            check("Record into" in boxes, "the Connect dialog names its folder box: %s" % boxes)
            buttons = [b.name for b in find_all(dialog, "push button")]
            check("Choose the folder of the recording" in buttons and "…" not in buttons,
                  "the Connect dialog names its browse button: %s" % buttons)
            cancel = find(dialog, "push button", "Cancel")
            if cancel is not None:
                press_without_waiting(cancel)
                check(wait_for(lambda: find(p.app, "dialog", "Connect to KISS Server") is None, 10) is not None,
                      "the Connect dialog closes with Cancel")
    finally:
        p.stop()


def with_capture_and_limits(program, home, capture):
    folder = tempfile.mkdtemp(dir=home)
    odd = os.path.join(folder, "odd.kss")
    shutil.copyfile(capture, odd)
    with open(odd, "ab") as f:
        f.write(bytes([0xDB, 0x41, 0xC0]))  # a bad escape: an odd figure in the report
    limits = os.path.join(folder, "limits.ini")
    with open(limits, "w") as f:
        f.write("[EPS Type 0]\nCurr Out #1 = , , , 1\n")
    settings = os.path.join(home, ".config", APP_NAME)
    os.makedirs(settings, exist_ok=True)
    with open(os.path.join(settings, APP_NAME + ".conf"), "w") as f:
        f.write("[limits]\nfile=%s\n" % limits)

    p = Program(program, home, [odd])
    try:
        w = p.window
        rx = find(w, "label", "Reception time")
        got = wait_for(lambda: text_of(rx))
        check(bool(got) and re.fullmatch(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d", got) is not None,
              "Reception time reads through its Text interface: %r" % got)
        check(rx.description == got, "Reception time's description is its text: %r" % rx.description)
        span = find(w, "label", "Time span")
        got = text_of(span)
        check(got.startswith("time span: ") and " -> " in got and span.description == got,
              "Time span reads through its Text interface and description: %r" % got)

        names = wait_for(lambda: [n for n in tab_names(w) if "limit" in n])
        check(names == ["EPS Type 0, red limit broken"], "the tabs name the broken limits: %s" % tab_names(w))

        chart = wait_for(lambda: find(w, "filler", "Chart of Curr Out #1"))
        check(chart is not None and "Limits: red above 1." in chart.description,
              "the chart's description names its bounds: %r" % (chart.description if chart else None))

        status = find(w, "text", "Status")
        full = wait_for(lambda: status.description if "Capture Report" in status.description else None, 10)
        check(bool(full) and full.endswith("; see File > Capture Report"),
              "the status line's description holds the whole text: %r" % status.description)
        shown = text_of(status)
        check(shown == full or (shown.endswith("; see File > Capture Report") and "…" in shown),
              "the status line shows it whole or shortened to its end: %r" % shown)

        bar = find(p.app, "menu bar")
        find(bar, "menu item", "Capture Report").queryAction().doAction(0)
        report = wait_for(lambda: find(p.app, "dialog", "Capture Report"))
        check(report is not None, "the Capture Report opens")
        if report is not None:
            cells = wait_for(lambda: [c for c in descendants(report) if c.description.startswith("odd")])
            described = sorted({c.description for c in cells or []})
            check(bool(cells), "the Capture Report describes its red figures: %s" % described)
    finally:
        p.stop()


def main():
    program, capture = sys.argv[1], sys.argv[2]
    home = tempfile.mkdtemp(prefix="atspi-check-")
    for run in ("a", "b"):
        os.makedirs(os.path.join(home, run))
    try:
        fresh_start(program, os.path.join(home, "a"))
        with_capture_and_limits(program, os.path.join(home, "b"), capture)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks held")
    return 0


if __name__ == "__main__":
    sys.exit(main())
