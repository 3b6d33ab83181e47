#!/usr/bin/python3
"""Walks the configurator's window as a screen reader sees it (AT-SPI) and does the whole job by keyboard.

Runs the demo (the real window over emulated foot switches) and checks:
  - every control has an accessible name, and the names tell the two key rows apart (in English and German);
  - Shift+Tab reaches every control (the key field stores Tab itself, so backwards is the way round);
  - a key typed into the focused key field, Program pressed with the space bar and the closing box answered
    with Return leave "verified" in the device rows' description;
  - after a pedal press the Check area's text is the combination the pedal now sends;
  - each of those changes reached AT-SPI as a property change a screen reader announces (the key field's and the
    Check line's name, the device list's description).

  dbus-run-session -- xvfb-run -a /usr/bin/python3 screen_reader_test.py build/app/zelvo-configurator-demo
"""
import os
import re
import statistics
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

from screen_reader_names import TEXTS, controls, device_rows

DEADLINE = 60.0  # seconds for anything to appear; a loaded machine must not fail the test
RUN_DEADLINE = 180.0  # a real-time run over two emulated devices takes about 20 s
# The window's answers to a screen reader, timed idle and during a run: how many, how far apart (s), and what a
# loaded machine may add to twice the idle median before a run counts as holding the window up (ms).
ANSWERS = 25
ANSWER_PAUSE = 0.05
ANSWER_SLACK_MS = 20.0


# (event type, new value) of every name and description change, as AT-SPI delivers them.
EVENTS = []


def record_event(event):
    EVENTS.append((event.type, str(event.any_data)))


def pump_events():
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_for(what, condition, deadline=DEADLINE):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        pump_events()
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    sys.exit(f"FAILED: waited {deadline:.0f} s for {what}")


def walk(node):
    yield node
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is not None:
            yield from walk(child)


def top_levels():
    for app in pyatspi.Registry.getDesktop(0):
        if app is None:
            continue
        for window in app:
            if window is not None:
                yield window


def top_level(title_prefix):
    return next((window for window in top_levels() if window.name.startswith(title_prefix)), None)


def find(window, role, name):
    for node in walk(window):
        if node.getRole() == role and node.name == name:
            return node
    return None


def focused_name(window):
    for node in walk(window):
        if node.getState().contains(pyatspi.STATE_FOCUSED):
            return node.name
    return None


def answer_times(node):
    """How long each of ANSWERS questions to `node` took (ms): its extents, which AT-SPI never caches, so every
    question crosses into the window's process and is answered by its GUI thread."""
    times = []
    for _ in range(ANSWERS):
        start = time.monotonic()
        node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        times.append(1000.0 * (time.monotonic() - start))
        time.sleep(ANSWER_PAUSE)
    return times


def check_answer_times(idle, during, failures):
    """The run goes on a thread of its own: the window answers a screen reader as fast as it does idle."""
    idle_median, during_median = statistics.median(idle), statistics.median(during)
    print(f"AT-SPI answers: idle median {idle_median:.1f} ms (max {max(idle):.1f}), during the run median "
          f"{during_median:.1f} ms (max {max(during):.1f})")
    if during_median >= 2 * idle_median + ANSWER_SLACK_MS:
        failures.append(f"during the run the window answered in {during_median:.1f} ms (median), idle in "
                        f"{idle_median:.1f} ms")


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True)


ROLES = {"check box": pyatspi.ROLE_CHECK_BOX, "text": pyatspi.ROLE_TEXT, "button": pyatspi.ROLE_PUSH_BUTTON,
         "panel": pyatspi.ROLE_PANEL, "table": pyatspi.ROLE_TABLE, "combo box": pyatspi.ROLE_COMBO_BOX}


def start_demo(demo, language):
    environment = dict(os.environ, ZELVO_LANGUAGE=language)
    environment.pop("NO_AT_BRIDGE", None)
    return subprocess.Popen([demo], env=environment)


def device_table(frame, language):
    name = TEXTS[language]["device"]
    return wait_for("the device list with its rows",
                    lambda: next((n for n in walk(frame) if n.getRole() == pyatspi.ROLE_TABLE
                                  and n.name == name and "#3" in n.description), None))


def check_names(frame, table, language, failures):
    for kind, name in controls(language):
        if find(frame, ROLES[kind], name) is None:
            failures.append(f"[{language}] no {kind} named {name!r}")
    rows = table.description.split("\n")
    if rows != device_rows(language):
        failures.append(f"[{language}] device rows read {rows!r}")


def check_run_as_read(frame, program, failures):
    """During a run: Program reads as unavailable, the focus is on the device list, and the progress bar is
    named and says how far the run is."""
    if program.getState().contains(pyatspi.STATE_ENABLED):
        failures.append("Program reads as available during the run")
    if focused_name(frame) != TEXTS["en"]["device"]:
        failures.append(f"during the run the focus is on {focused_name(frame)!r}, not the device list")
    bar = find(frame, pyatspi.ROLE_PROGRESS_BAR, TEXTS["en"]["progress"])
    if bar is None:
        failures.append(f"no progress bar named {TEXTS['en']['progress']!r} during the run")
    elif not re.fullmatch(r"\d{1,3}%", bar.description):
        failures.append(f"the progress bar's value reads {bar.description!r}")


def check_german_names(demo, failures):
    process = start_demo(demo, "de")
    try:
        frame = wait_for("the German configurator window", lambda: top_level("zelvo Konfigurator 2026"))
        check_names(frame, device_table(frame, "de"), "de", failures)
    finally:
        process.terminate()
        process.wait(timeout=30)


def main():
    demo = sys.argv[1]
    process = start_demo(demo, "en")
    failures = []
    pyatspi.Registry.registerEventListener(record_event, "object:property-change:accessible-name",
                                           "object:property-change:accessible-description")

    def expect_event(kind, value, what):
        try:
            wait_for(f"the {kind} event of {what}", lambda: (f"object:property-change:{kind}", value) in EVENTS, 10.0)
        except SystemExit as missing:
            failures.append(f"{missing} (seen: {EVENTS[-8:]})")
    try:
        frame = wait_for("the configurator window", lambda: top_level("zelvo Configurator 2026"))
        devices_window = wait_for("the simulated devices window", lambda: top_level("Simulated devices"))
        table = device_table(frame, "en")

        check_names(frame, table, "en", failures)
        interactive = (pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TEXT, pyatspi.ROLE_TABLE)
        unnamed = [node.getRoleName() for node in walk(frame) if node.getRole() in interactive and not node.name]
        if unnamed:
            failures.append(f"controls without a name: {unnamed}")

        window_id = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^zelvo Configurator 2026"],
                                   check=True, capture_output=True, text=True).stdout.split()[0]
        xdotool("windowfocus", "--sync", window_id)

        # Backwards round the window: every control of the job is reached from the keyboard.
        reached = set()
        for _ in range(40):
            xdotool("key", "--window", window_id, "shift+Tab")
            time.sleep(0.15)
            reached.add(focused_name(frame))
        for name in ["Win (On press)", "Shift (On release)", "On press: Press a key", "On release: Press a key",
                     "Repeat while held", "Device", "Close", "What the modifiers mean on macOS and Windows."]:
            if name not in reached:
                failures.append(f"Shift+Tab never reached {name!r} (reached {sorted(filter(None, reached))})")

        # The whole job by keyboard: a key, Program, the closing box, the verdicts.
        press_field = find(frame, pyatspi.ROLE_TEXT, "On press: Press a key")
        press_field.queryComponent().grabFocus()
        wait_for("the press field to take the focus", lambda: focused_name(frame) == "On press: Press a key")
        xdotool("key", "--window", window_id, "F5")
        wait_for("the press field to hold F5", lambda: find(frame, pyatspi.ROLE_TEXT, "On press: F5"))
        expect_event("accessible-name", "On press: F5", "the press field's new key")
        program = find(frame, pyatspi.ROLE_PUSH_BUTTON, "Program")
        program.queryComponent().grabFocus()
        wait_for("Program to take the focus", lambda: focused_name(frame) == "Program")
        idle = answer_times(table)
        xdotool("key", "--window", window_id, "space")
        wait_for("a row to read the run's progress", lambda: "programming" in table.description)
        during = answer_times(table)
        pump_events()
        if "programming" not in table.description:
            failures.append(f"the answers were not timed during the run: the rows read {table.description!r}")
        check_answer_times(idle, during, failures)
        check_run_as_read(frame, program, failures)
        summary = wait_for("the run's closing box",
                           lambda: next((w for w in top_levels() if w.getRole() == pyatspi.ROLE_ALERT), None),
                           RUN_DEADLINE)
        texts = [node.name for node in walk(summary) if node.getRole() == pyatspi.ROLE_LABEL]
        if not any(text.startswith("All devices programmed.") for text in texts):
            failures.append(f"closing box reads {texts!r}")
        box_id = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^zelvo Configurator$"],
                                check=True, capture_output=True, text=True).stdout.split()[0]
        xdotool("windowfocus", "--sync", box_id)
        xdotool("key", "--window", box_id, "Return")
        wait_for("both rows to read verified",
                 lambda: table.description.split("\n")[:2] == ["#1 verified", "#2 verified"])
        expect_event("accessible-description", table.description, "the rows' verdicts")

        # A pedal press: the Check area says what the device now sends.
        pedal = next(n for n in walk(devices_window) if n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == "Pedal 1")
        extents = pedal.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        x, y = extents.x + extents.width // 2, extents.y + extents.height // 2
        check = find(frame, pyatspi.ROLE_PANEL, "Check")
        check_text = lambda: next((n.name for n in walk(check) if n.getRole() == pyatspi.ROLE_LABEL), "")
        # The key field's own label read "F5" already: only what comes after the press counts.
        pump_events()
        EVENTS.clear()
        xdotool("mousemove", str(x), str(y), "mousedown", "1")
        # The run verified the device: the Check area names the pedal of what it now holds.
        shown = TEXTS["en"]["checked_pedal"] + "F5"
        wait_for("the Check area to show F5", lambda: check_text() == shown)
        expect_event("accessible-name", shown, "the pedal press")
        xdotool("mouseup", "1")
    finally:
        process.terminate()
        process.wait(timeout=30)
    check_german_names(demo, failures)
    if failures:
        sys.exit("FAILED:\n  " + "\n  ".join(failures))
    print("screen reader walk passed")


if __name__ == "__main__":
    main()
