#!/usr/bin/python3
"""build/tamsery read and driven by a real AT-SPI client (libatspi, through
GObject introspection) on its own Xvfb, private session bus and accessibility
bus (at-spi-bus-launcher with the registry): the application and its frame's
two push buttons by name and role, "click" on "Modal dialog" bringing the
modal dialog with MODAL and the frame's buttons insensitive, Cancel's click
taking it away again, three modeless dialogs opened by action, the focus and
window:activate events of those steps, and extents equal to the X geometry
at 96 and at 192 dpi. The application appears only once the desktop switches
accessibility on, and finds the bus through the display when there is no
session bus.

Every wait is a bounded wait on a condition, re-checked after each event the
client receives and at least every 20 ms. libatspi and the session bus
connection are the process's own, so each case runs in a process of its own:
atspi_e2e.py TAMSERY_BINARY AtspiSession.test_CASE
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

LIMIT = 15.0  # seconds, for any one wait
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
TAMSERY = None
SESSION_CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support",
                              "a11y", "session-bus.conf")


def read_line(fd, what):
    """The first line a child writes to `fd`, waiting at most LIMIT."""
    import select

    data = b""
    deadline = time.monotonic() + LIMIT
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise AssertionError(f"{what} did not start")
        chunk = os.read(fd, 256)
        if not chunk:
            raise AssertionError(f"{what} ended before it said where it is")
        data += chunk
    return data.decode().strip()


class Desktop:
    """An Xvfb, a session bus and the accessibility bus launcher, each a
    child of the test, in a temporary home of their own."""

    def __init__(self, dpi=None):
        self.children = []
        self.home = tempfile.mkdtemp(prefix="tamsery-atspi-")
        runtime = os.path.join(self.home, "runtime")
        os.mkdir(runtime, 0o700)
        self.env = dict(os.environ)
        self.env.update(
            HOME=self.home,
            XDG_RUNTIME_DIR=runtime,
            XDG_CONFIG_HOME=os.path.join(self.home, "config"),
            GSETTINGS_BACKEND="memory",
            NO_AT_BRIDGE="1",
        )
        for name in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"):
            self.env.pop(name, None)
        read_end, write_end = os.pipe()
        self.spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                    "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,))
        os.close(write_end)
        self.env["DISPLAY"] = ":" + read_line(read_end, "Xvfb")
        os.close(read_end)
        if dpi:
            subprocess.run(["xrdb", "-nocpp", "-merge"], input=f"Xft.dpi: {dpi}\n", text=True,
                           env=self.env, check=True, timeout=LIMIT)
        read_end, write_end = os.pipe()
        self.spawn(["dbus-daemon", "--nofork", "--config-file", SESSION_CONFIG,
                    f"--address=unix:dir={self.home}", f"--print-address={write_end}"],
                   pass_fds=(write_end,))
        os.close(write_end)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = read_line(read_end, "dbus-daemon")
        os.close(read_end)
        # Accessibility off at first: the application must follow the switch.
        self.spawn([LAUNCHER, "--launch-immediately", "--a11y=0"])

    def spawn(self, argv, env=None, pass_fds=()):
        child = subprocess.Popen(argv, env=env or self.env, pass_fds=pass_fds,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 start_new_session=True)
        self.children.append(child)
        return child

    def close(self):
        for child in reversed(self.children):
            if child.poll() is None:
                os.killpg(child.pid, signal.SIGTERM)
        for child in reversed(self.children):
            try:
                child.wait(timeout=LIMIT)
            except subprocess.TimeoutExpired:
                os.killpg(child.pid, signal.SIGKILL)
                child.wait()
        shutil.rmtree(self.home, ignore_errors=True)

    def x_geometry(self, title):
        """(x, y, width, height) of the X window named `title`, from xwininfo."""
        out = subprocess.run(["xwininfo", "-name", title], env=self.env, capture_output=True,
                             text=True, timeout=LIMIT).stdout
        field = lambda key: int(re.search(key + r":\s+(-?\d+)", out).group(1))
        return (field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                field("Height"))


class Client:
    """libatspi in this process, on the desktop's buses."""

    def __init__(self, desktop):
        os.environ["DISPLAY"] = desktop.env["DISPLAY"]
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = desktop.env["DBUS_SESSION_BUS_ADDRESS"]
        import gi

        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi, Gio, GLib

        self.Atspi, self.Gio, self.GLib = Atspi, Gio, GLib
        self.session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.wait_for(lambda: self.has_owner("org.a11y.Bus"), "the bus launcher")
        Atspi.init()
        self.events = []
        self.listener = Atspi.EventListener.new(lambda event: self.events.append(
            (event.type, event.source.get_name() if event.source else None, event.detail1)))
        for kind in ("window:activate", "window:create", "window:destroy",
                     "object:state-changed:focused", "object:children-changed", "focus:"):
            self.listener.register(kind)

    def has_owner(self, name):
        reply = self.session.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", "NameHasOwner",
                                       self.GLib.Variant("(s)", (name,)), None,
                                       self.Gio.DBusCallFlags.NONE, -1, None)
        return reply.unpack()[0]

    def set_enabled(self, enabled):
        self.session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                               "Set", self.GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled",
                                                                  self.GLib.Variant("b", enabled))),
                               None, self.Gio.DBusCallFlags.NONE, -1, None)

    def wait_for(self, condition, what, limit=LIMIT):
        """`condition()`'s first true value, re-checked after every event
        the main loop dispatches and at least every 20 ms, for at most
        `limit` seconds."""
        context = self.GLib.MainContext.default()
        tick = self.GLib.timeout_add(20, lambda: True)
        deadline = time.monotonic() + limit
        try:
            while True:
                value = condition()
                if value:
                    return value
                if time.monotonic() > deadline:
                    raise AssertionError(f"timed out waiting for {what}")
                context.iteration(True)
        finally:
            self.GLib.source_remove(tick)

    def applications(self, name="tamsery"):
        desktop = self.Atspi.get_desktop(0)
        found = []
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_name() == name:
                found.append(app)
        return found

    @staticmethod
    def children(accessible):
        # A child may go between the count and the call for it (the
        # application refuses an index past its children then): skipped.
        found = (accessible.get_child_at_index(i) for i in range(accessible.get_child_count()))
        return [child for child in found if child is not None]

    def named(self, accessible, name, role=None):
        found = []
        for child in self.children(accessible):
            try:
                if child.get_name() == name and (role is None or child.get_role() == role):
                    found.append(child)
            except self.GLib.Error:
                pass  # destroyed meanwhile: its path names nothing any more
        return found

    def has_state(self, accessible, state):
        return accessible.get_state_set().contains(state)

    def saw(self, kind, source, detail1=None):
        return any(t == kind and s == source and (detail1 is None or d == detail1)
                   for t, s, d in self.events)


class AtspiSession(unittest.TestCase):
    def start(self, dpi=None):
        self.desktop = Desktop(dpi)
        self.addCleanup(self.desktop.close)
        self.client = Client(self.desktop)
        tamsery_env = dict(self.desktop.env)
        tamsery_env.pop("NO_AT_BRIDGE")
        self.tamsery = self.desktop.spawn([TAMSERY], env=tamsery_env)
        c = self.client
        # Shown, and still not an accessible application: accessibility is off.
        c.wait_for(lambda: subprocess.run(["xwininfo", "-name", "Tamsery"], env=self.desktop.env,
                                          capture_output=True, timeout=LIMIT).returncode == 0,
                   "the frame's X window")
        c.set_enabled(True)
        return c.wait_for(lambda: c.applications(), "the application on the registry")[0]

    def check_session(self, dpi, scale):
        app = self.start(dpi)
        c, A = self.client, self.client.Atspi
        self.assertEqual(app.get_role(), A.Role.APPLICATION)
        frames = c.named(app, "Tamsery", A.Role.FRAME)
        self.assertEqual(len(frames), 1)
        frame = frames[0]
        buttons = {b.get_name(): b for b in c.children(frame)}
        self.assertEqual(sorted(buttons), ["Modal dialog", "Modaless dialog"])
        for button in buttons.values():
            self.assertEqual(button.get_role(), A.Role.PUSH_BUTTON)
            self.assertEqual(button.get_action_name(0), "click")

        # Extents are the X geometry, in the display's pixels.
        extents = frame.get_extents(A.CoordType.SCREEN)
        self.assertEqual((extents.x, extents.y, extents.width, extents.height),
                         self.desktop.x_geometry("Tamsery"))
        self.assertEqual((extents.x, extents.y, extents.width, extents.height),
                         (25 * scale, 25 * scale, 385 * scale, 175 * scale))
        inside = buttons["Modal dialog"].get_extents(A.CoordType.WINDOW)
        self.assertTrue(0 < inside.x and inside.x + inside.width < extents.width)

        # The modal dialog, by action.
        self.assertTrue(buttons["Modal dialog"].do_action(0))
        modal = c.wait_for(lambda: c.named(app, "Modal Dialog", A.Role.DIALOG),
                           "the modal dialog")[0]
        self.assertTrue(c.has_state(modal, A.StateType.MODAL))
        extents = modal.get_extents(A.CoordType.SCREEN)
        self.assertEqual((extents.x, extents.y, extents.width, extents.height),
                         self.desktop.x_geometry("Modal Dialog"))
        for button in buttons.values():
            self.assertFalse(c.has_state(button, A.StateType.SENSITIVE))
        c.wait_for(lambda: c.saw("window:activate", "Modal Dialog"), "the dialog's activation")
        c.wait_for(lambda: c.saw("object:state-changed:focused", "OK", 1), "OK's focus")
        self.assertFalse(buttons["Modaless dialog"].do_action(0), "blocked: refused")

        cancel = c.named(modal, "Cancel", A.Role.PUSH_BUTTON)[0]
        self.assertTrue(cancel.do_action(0))
        c.wait_for(lambda: not c.named(app, "Modal Dialog"), "the modal dialog to go")
        for button in buttons.values():
            c.wait_for(lambda: c.has_state(button, A.StateType.SENSITIVE),
                       "the frame's buttons sensitive again")
        c.wait_for(lambda: c.saw("window:activate", "Tamsery"), "the frame's activation")

        # Three modeless dialogs, by action; each new one covers the button.
        for count in (1, 2, 3):
            del c.events[:]
            self.assertTrue(buttons["Modaless dialog"].do_action(0))
            c.wait_for(lambda: len(c.named(app, "Modeless Dialog", A.Role.DIALOG)) == count,
                       f"modeless dialog {count}")
            c.wait_for(lambda: c.saw("window:activate", "Modeless Dialog"),
                       f"modeless dialog {count}'s activation")
            c.wait_for(lambda: c.saw("object:children-changed:add", "tamsery"),
                       "the application's new child")
        for dialog in c.named(app, "Modeless Dialog"):
            self.assertFalse(c.has_state(dialog, A.StateType.MODAL))
        self.assertIsNone(self.tamsery.poll(), "the program runs on")

    def test_session_at_96_dpi(self):
        self.check_session(dpi=None, scale=1)

    def test_session_at_192_dpi(self):
        self.check_session(dpi=192, scale=2)

    def test_bus_found_through_the_display(self):
        app = self.start()
        c = self.client
        # The address the launcher gives, published on the root window.
        address = c.session.call_sync(
            "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None, None,
            c.Gio.DBusCallFlags.NONE, -1, None).unpack()[0]
        subprocess.run(["xprop", "-root", "-f", "AT_SPI_BUS", "8s", "-set", "AT_SPI_BUS",
                        address], env=self.desktop.env, check=True, timeout=LIMIT)
        alone = dict(self.desktop.env)
        alone.pop("DBUS_SESSION_BUS_ADDRESS")
        alone.pop("NO_AT_BRIDGE")
        alone["XDG_RUNTIME_DIR"] = os.path.join(self.desktop.home, "no-session-bus")
        os.mkdir(alone["XDG_RUNTIME_DIR"], 0o700)
        self.desktop.spawn([TAMSERY], env=alone)
        c.wait_for(lambda: len(c.applications()) == 2, "a second application")
        self.assertIsNotNone(app.get_name())


if __name__ == "__main__":
    TAMSERY = sys.argv.pop(1)
    unittest.main(verbosity=2)
