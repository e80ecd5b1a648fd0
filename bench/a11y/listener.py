#!/usr/bin/python3
"""A client listening to every event the accessibility bridge sends, as a
screen reader does, so that the bridge's events are built and sent while
scripts/bench measures. Prints "listening" once registered, then runs until
SIGTERM, when it prints how many events it heard. Usage: listener.py
(DBUS_SESSION_BUS_ADDRESS names the session bus)."""

import signal

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib

# The bus launcher may not own its name yet: waited for, at most 10 s.
waiting = GLib.MainLoop()
Gio.bus_watch_name(Gio.BusType.SESSION, "org.a11y.Bus", Gio.BusNameWatcherFlags.NONE,
                   lambda *_: waiting.quit(), None)
GLib.timeout_add_seconds(10, waiting.quit)
waiting.run()
Atspi.init()
heard = [0]


def on_event(event):
    heard[0] += 1


listener = Atspi.EventListener.new(on_event)
for kind in ("object:", "window:", "focus:"):
    listener.register(kind)
loop = GLib.MainLoop()
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
print("listening", flush=True)
loop.run()
print(heard[0], flush=True)
