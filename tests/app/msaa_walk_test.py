#!/usr/bin/python3
"""Reads the Windows configurator over MSAA, as a screen reader does, and does the whole job by keyboard.

Runs the Windows demo (the real window over emulated foot switches) under Wine and, from a second Windows
process (msaa_reader.exe), checks in the given languages:
  - before a run: every control a user reaches has the name, role and value the Linux AT-SPI walk expects
    (screen_reader_names.py); the device list's rows read as on Linux; Program is unavailable with no key;
  - Shift+Tab goes round every control in the window's order, out of the key fields too;
  - Shift+F10 on a key field opens its context menu, whose first item opens the key chooser: its controls are
    named, and a key typed into its search box and taken with Return lands in the field;
  - a key typed into the focused key field, Program pressed with the space bar: the rows read the run's
    progress while it runs; the closing box is read and answered with Return; the rows then read "verified";
  - a pedal press shows the combination as the Check area's value;
  - the window announced each of those changes (name and value change events).
Keys go to the Wine windows through xdotool on the X server in DISPLAY; every wait is for a condition.

  windows-screen-reader-test.sh runs it: msaa_walk_test.py <demo.exe> <msaa_reader.exe> [en] [de]
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

from screen_reader_names import TEXTS, chooser_controls, controls, device_rows, key_field_name

DEADLINE = 90.0  # seconds for anything to appear under Wine on a loaded machine
RUN_DEADLINE = 240.0  # a real-time run over two emulated devices takes about 20 s
FOCUS_DEADLINE = 15.0  # a key press that does not move the focus in this time never will
# The window's answers to a screen reader, timed idle and during a run: how many, how far apart, and what a
# loaded machine may add to twice the idle median before a run counts as holding the window up.
ANSWERS = 25
ANSWER_PAUSE_MS = 50
ANSWER_SLACK_MS = 20.0

# MSAA's role texts (GetRoleText) for the kinds of control screen_reader_names.py lists.
ROLES = {"check box": "check button", "text": "text", "button": "push button", "panel": "grouping",
         "table": "list", "list": "list", "combo box": "combo box", "progress bar": "progress bar"}


class Walk:
    """One reading of a window: its windows by handle, the rows of its lists, the focused window."""

    def __init__(self, output):
        self.windows = {}
        self.rows = {}
        self.focus = None
        self.menu_owner = None
        for line in output.splitlines():
            fields = [field.replace("\\n", "\n").replace("\\t", "\t") for field in line.split("\t")]
            if fields[0] == "window" and len(fields) == 12:
                handle, cls, left, top, width, height, role, name, value, states, text = fields[1:]
                self.windows[handle] = dict(cls=cls, rect=(int(left), int(top), int(width), int(height)),
                                            role=role, name=name, value=value, states=set(states.split(",")),
                                            text=text)
            elif fields[0] == "row" and len(fields) == 6:
                self.rows.setdefault(fields[1], []).append(dict(role=fields[3], name=fields[4],
                                                                states=set(fields[5].split(","))))
            elif fields[0] == "focus":
                self.focus = fields[1]
            elif fields[0] == "menu":
                self.menu_owner = fields[1]

    def named(self, name, role=None):
        return next((w for w in self.windows.values() if w["name"] == name and (role is None or w["role"] == role)),
                    None)

    def focused(self):
        return self.windows.get(self.focus)

    def focused_name(self):
        window = self.focused()
        return window["name"] if window else None

    def list_rows(self, name):
        handle = next((h for h, w in self.windows.items() if w["name"] == name and w["role"] == "list"), None)
        return [row["name"] for row in self.rows.get(handle, [])]


class Reader:
    def __init__(self, reader_exe):
        self.exe = reader_exe

    def walk(self, title):
        """The window's reading, or None when no window has that title (the reader's status 2)."""
        # Into files, not pipes: a Wine process that the reader happens to start on demand (the desktop's
        # explorer.exe, when the reader is the first to need it) inherits its output and would hold a pipe open
        # for good.
        with tempfile.TemporaryFile() as output, tempfile.TemporaryFile() as errors:
            result = subprocess.run(["wine", self.exe, "walk", title], stdout=output, stderr=errors,
                                    stdin=subprocess.DEVNULL)
            if result.returncode == 2:
                return None
            output.seek(0)
            errors.seek(0)
            if result.returncode != 0:
                raise AssertionError(f"the reader ended with status {result.returncode} reading {title!r}: "
                                     f"{errors.read().decode('utf-8', 'replace')[-300:]!r}, "
                                     f"{len(output.read())} bytes of output")
            return Walk(output.read().decode("utf-8"))

    def answer_times(self, title, count, pause_ms):
        """How long each of `count` questions to the window's device list took (ms), with what its first row
        said then."""
        with tempfile.TemporaryFile() as output:
            subprocess.run(["wine", self.exe, "time", title, str(count), str(pause_ms)], stdout=output,
                           stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, check=True)
            output.seek(0)
            answers = []
            for line in output.read().decode("utf-8").splitlines():
                fields = line.split("\t")
                if fields[0] == "answer" and len(fields) == 4:
                    answers.append((float(fields[1]), fields[3]))
            return answers

    def watch(self, title, log):
        return subprocess.Popen(["wine", self.exe, "watch", title], stdout=log, stderr=subprocess.DEVNULL,
                                stdin=subprocess.DEVNULL)


def wait_for(what, condition, deadline=DEADLINE):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError(f"waited {deadline:.0f} s for {what}")


def xdotool(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True, text=True).stdout


def x_window(title_regex):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title_regex],
                           capture_output=True, text=True).stdout.split()
    return found[0] if found else None


def press_keys(window, *keys):
    """Real key presses (XTest) into the X window, after giving it the keyboard focus."""
    xdotool("windowfocus", "--sync", window)
    xdotool("key", *keys)


class Session:
    """One language: the demo under Wine, the reader, the failures found."""

    def __init__(self, demo, reader, language):
        self.t = TEXTS[language]
        self.language = language
        self.reader = reader
        self.title = self.t["title"] + " 2026"
        self.failures = []
        self.demo = subprocess.Popen(["wine", demo], env=dict(os.environ, ZELVO_LANGUAGE=language),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def fail(self, message):
        self.failures.append(f"[{self.language}] {message}")

    def walk(self):
        return self.reader.walk(self.title)

    def expect(self, condition, message):
        if not condition:
            self.fail(message)

    def key(self, *keys):
        press_keys(wait_for("the configurator's X window", lambda: x_window(f"^{self.title}")), *keys)

    def activate(self):
        """A click on the window's first line of text makes it Wine's active window; giving its X window the focus
        leaves the keyboard with the demo's device window, which came up last."""
        intro = next(w for w in self.walk().windows.values() if w["cls"] == "Static")
        left, top, width, height = intro["rect"]
        xdotool("windowfocus", "--sync", wait_for("the configurator's X window", lambda: x_window(f"^{self.title}")))
        xdotool("mousemove", str(left + 4), str(top + height // 2), "click", "1")
        wait_for("the configurator to take the keyboard", lambda: self.walk().focused() is not None, FOCUS_DEADLINE)

    def focus_moved_from(self, before):
        """The reading once the focus has left `before`; every reading takes a second or two under Wine, so each
        step of a walk round the window reads the window once where it can."""
        return wait_for(f"the focus to move from {before}",
                        lambda: (lambda walk: walk if walk.focus != before else None)(self.walk()), FOCUS_DEADLINE)

    def move_focus_to(self, name, key="shift+Tab", steps=40):
        """Presses `key` until the control named `name` has the focus."""
        walk = self.walk()
        for _ in range(steps):
            if walk.focused_name() == name:
                return
            self.key(key)
            walk = self.focus_moved_from(walk.focus)
        raise AssertionError(f"{key} never reached {name!r}")

    def check_before_run(self, walk):
        for kind, name in controls(self.language):
            if walk.named(name, ROLES[kind]) is None:
                self.fail(f"no {ROLES[kind]} named {name!r}")
        self.expect(walk.list_rows(self.t["device"]) == device_rows(self.language),
                    f"device rows read {walk.list_rows(self.t['device'])!r}")
        for row in ("on_press", "on_release"):
            field = walk.named(key_field_name(self.language, row, self.t["press_key"]), ROLES["text"])
            self.expect(field and field["value"] == self.t["press_key"] and "focusable" in field["states"],
                        f"the {row} key field reads {field!r}")
        check = walk.named(self.t["check"], ROLES["panel"])
        self.expect(check and check["value"] == self.t["check_hint"], f"the Check area reads {check!r}")
        program = walk.named(self.t["program"], ROLES["button"])
        self.expect(program and "unavailable" in program["states"], f"Program without a key reads {program!r}")

    def check_tab_order(self):
        """Shift+Tab from the first modifier box goes round the window once, in the order the window shows."""
        t = self.t
        modifiers = lambda row: [f"{m} ({t[row]})" for m in reversed(t["modifiers"])]
        start = f"{t['modifiers'][0]} ({t['on_press']})"
        self.move_focus_to(start)
        reached = [start]
        focus = self.walk().focus
        for _ in range(30):
            self.key("shift+Tab")
            walk = self.focus_moved_from(focus)
            focus = walk.focus
            name = walk.focused_name()
            if name == start:
                break
            if not name:
                window = walk.focused()
                self.fail(f"Shift+Tab from {reached[-1]!r} reached a control with no name: "
                          f"{window['cls'] if window else 'window'} {walk.focus}")
            reached.append(name)
        # Program is unavailable with no key chosen, so Tab passes it by.
        # The setup row above "On press": the pedal chooser rests while the setup has one pedal.
        expected = ([start, t["modifier_help"], t["pedals"], t["setup_for"], t["close"], t["device"],
                     t["detection_hint"],
                     key_field_name(self.language, "on_release", t["press_key"])] + modifiers("on_release")
                    + [t["repeat"], key_field_name(self.language, "on_press", t["press_key"])]
                    + modifiers("on_press")[:-1])
        # Wine calls every window focusable, so what the keyboard reaches is what must be named: all of it.
        self.expect(reached == expected, f"Shift+Tab went {reached!r}, expected {expected!r}")

    def program_by_keyboard(self, watch_log):
        t = self.t
        press_empty = key_field_name(self.language, "on_press", t["press_key"])
        press_f5 = key_field_name(self.language, "on_press", "F5")
        self.move_focus_to(press_empty, key="Tab")  # four boxes forwards from the first
        self.choose_in_key_chooser(typed=("f", "6"), chosen="F6")
        self.key("F5")
        field = wait_for("the press field to hold F5", lambda: self.walk().named(press_f5, ROLES["text"]))
        self.expect(field["value"] == "F5" and "focused" in field["states"], f"the press field reads {field!r}")
        self.move_focus_to(t["program"])
        program = self.walk().named(t["program"], ROLES["button"])
        self.expect("unavailable" not in program["states"], f"Program with a key reads {program!r}")
        idle = [ms for ms, _ in self.reader.answer_times(self.title, ANSWERS, ANSWER_PAUSE_MS)]
        self.key("space")
        during = [ms for ms, row in self.reader.answer_times(self.title, ANSWERS, ANSWER_PAUSE_MS)
                  if t["programming"] in row]
        self.check_answer_times(idle, during)
        # The rows read the progress only while the run lasts (about 20 s), and a whole reading of the window takes
        # seconds under Wine, many on a loaded machine: the name changes the watch heard, each read as it came,
        # count as well as a reading that falls into the run.
        during = wait_for("a row to read the run's progress",
                          lambda: next((r for r in (self.walk() or Walk("")).list_rows(t["device"])
                                        if t["programming"] in r), None)
                          or self.watched_name(watch_log, t["programming"]))
        self.expect(during.startswith(("#1 ", "#2 ")), f"an unsupported device's row reads {during!r}")
        self.check_run_as_read(watch_log)
        box = wait_for("the run's closing box", lambda: self.reader.walk(t["title"] + "$"), RUN_DEADLINE)
        # A native message box: Wine's standard objects leave its text unnamed, so the window text stands in.
        self.expect(any((w["name"] or w["text"]).startswith(t["all_programmed"]) for w in box.windows.values()),
                    f"the closing box reads {[(w['name'], w['text']) for w in box.windows.values()]!r}")
        box_window = wait_for("the closing box's X window", lambda: x_window(f"^{t['title']}$"))
        press_keys(box_window, "Return")
        wait_for("the closing box to go", lambda: self.reader.walk(t["title"] + "$") is None)
        verified = [f"#1 {t['verified']}", f"#2 {t['verified']}"]
        wait_for("both rows to read verified", lambda: self.walk().list_rows(t["device"])[:2] == verified)
        self.expect_event(watch_log, "value-change", value="F5", what="the press field's new key")
        self.expect_event(watch_log, "name-change", name=verified[0], what="the first row's verdict")

    def check_run_as_read(self, watch_log):
        """During the run: Program is unavailable, the progress bar has its name and a value in percent, and the
        row being written is the focused one, whose name changes are announced."""
        t = self.t
        walk = wait_for("a reading of the window during the run",
                        lambda: (lambda w: w if w and any(t["programming"] in r for r in w.list_rows(t["device"]))
                                 else None)(self.walk()))
        program = walk.named(t["program"], ROLES["button"])
        self.expect(program and "unavailable" in program["states"], f"Program during the run reads {program!r}")
        bar = walk.named(t["progress"], ROLES["progress bar"])
        self.expect(bar and re.fullmatch(r"\d{1,3}( )?%", bar["value"]),
                    f"the progress bar reads {bar!r} during the run")
        handle = next((h for h, w in walk.windows.items() if w["name"] == t["device"] and w["role"] == "list"), None)
        focused = [row["name"] for row in walk.rows.get(handle, []) if "focused" in row["states"]]
        self.expect(len(focused) == 1 and t["programming"] in focused[0],
                    f"during the run the focused rows are {focused!r}")
        # The row itself (child 1 for the first) announces its progress, not the list as a whole.
        row_child = str(next((i + 1 for i, row in enumerate(walk.rows.get(handle, [])) if row["name"] in focused), 0))

        def announced():
            with open(watch_log, encoding="utf-8") as log:
                return any(f[:2] == ["event", "name-change"] and f[3] == row_child and t["programming"] in f[4]
                           for f in (line.rstrip("\n").split("\t") for line in log) if len(f) == 6)
        try:
            wait_for("the written row's progress announced by the row", announced, 10.0)
        except AssertionError as error:
            self.fail(str(error))

    def check_answer_times(self, idle, during):
        """The run goes on a thread of its own: the window answers a screen reader as fast as it does idle."""
        if len(idle) < ANSWERS or len(during) < ANSWERS // 2:
            self.fail(f"too few answers to time: {len(idle)} idle, {len(during)} during the run")
            return
        idle_median, during_median = statistics.median(idle), statistics.median(during)
        print(f"[{self.language}] MSAA answers: idle median {idle_median:.1f} ms (max {max(idle):.1f}), "
              f"during the run median {during_median:.1f} ms (max {max(during):.1f}) of {len(during)}")
        self.expect(during_median < 2 * idle_median + ANSWER_SLACK_MS,
                    f"during the run the window answered in {during_median:.1f} ms (median), idle in "
                    f"{idle_median:.1f} ms")

    def choose_in_key_chooser(self, typed, chosen):
        """From the focused press field: Shift+F10 opens the field's context menu, Down and Return take its first
        item, the key chooser; the search box has the focus, the typed keys filter the list and Return takes
        its first row."""
        t = self.t
        self.key("shift+F10")
        wait_for("the key field's context menu", lambda: self.walk().menu_owner is not None, FOCUS_DEADLINE)
        self.key("Down", "Return")
        chooser = wait_for("the key chooser", lambda: self.reader.walk(t["choose_key"] + "$"))
        for kind, name in chooser_controls(self.language):
            if chooser.named(name, ROLES[kind]) is None:
                self.fail(f"the key chooser has no {ROLES[kind]} named {name!r}")
        self.expect(chooser.focused_name() == t["search"] and "focused" in chooser.focused()["states"],
                    f"the key chooser opened with the focus on {chooser.focused()!r}")
        chooser_window = wait_for("the key chooser's X window", lambda: x_window(f"^{t['choose_key']}$"))
        # Round the dialog by Tab, back to the search box: every stop has a name (Wine calls every window
        # focusable, so only what Tab reaches counts).
        stops = []
        for _ in range(6):
            press_keys(chooser_window, "Tab")
            time.sleep(0.3)
            focused = (self.reader.walk(t["choose_key"] + "$") or Walk("")).focused() or {}
            stops.append(focused)
            if focused.get("name") == t["search"]:
                break
        unnamed = [w for w in stops if not w.get("name")]
        self.expect(not unnamed and stops[-1].get("name") == t["search"],
                    f"Tab round the key chooser reached {[(w.get('cls'), w.get('name')) for w in stops]!r}")
        press_keys(chooser_window, *typed)
        wait_for("the search box to hold the typed keys",
                 lambda: ((self.reader.walk(t["choose_key"] + "$") or Walk("")).focused() or {}).get("value", "")
                 .upper() == "".join(typed).upper())
        press_keys(x_window(f"^{t['choose_key']}$"), "Return")
        field = wait_for(f"the press field to hold {chosen}",
                         lambda: self.walk().named(key_field_name(self.language, "on_press", chosen), ROLES["text"]))
        self.expect("focused" in field["states"], f"after the key chooser the press field reads {field!r}")

    def press_pedal(self, watch_log):
        title = "Nachgebildete Geräte" if self.language == "de" else "Simulated devices"
        devices = wait_for("the simulated devices window", lambda: self.reader.walk(title))
        # The demo's own tool window, not under test: found by the text of the first device's first pedal button.
        pedal = next((w for w in devices.windows.values() if w["text"] == "1"), None)
        if pedal is None:
            self.fail(f"no Pedal button in the simulated devices window: {[w['name'] for w in devices.windows.values()]}")
            return
        left, top, width, height = pedal["rect"]
        xdotool("mousemove", str(left + width // 2), str(top + height // 2), "mousedown", "1")
        try:
            wait_for("the Check area to read F5",
                     lambda: (self.walk().named(self.t["check"], ROLES["panel"]) or {}).get("value") ==
                     self.t["checked_pedal"] + "F5")
        finally:
            xdotool("mouseup", "1")
        self.expect_event(watch_log, "value-change", name=self.t["check"], value=self.t["checked_pedal"] + "F5",
                          what="the pedal press")

    @staticmethod
    def watched_events(watch_log):
        """The events in the watch's log so far, as (kind, name, value)."""
        with open(watch_log, encoding="utf-8") as log:
            for line in log:
                fields = line.rstrip("\n").split("\t")
                if len(fields) == 6 and fields[0] == "event":
                    yield fields[1], fields[4], fields[5]

    @staticmethod
    def watched_name(watch_log, part):
        """The first name that a name-change event in the watch's log read with `part` in it, or None."""
        return next((name for kind, name, _ in Session.watched_events(watch_log)
                     if kind == "name-change" and part in name), None)

    def expect_event(self, watch_log, kind, what, name=None, value=None):
        def seen():
            return any(k == kind and (name is None or n == name) and (value is None or v == value)
                       for k, n, v in self.watched_events(watch_log))
        try:
            wait_for(f"the {kind} event of {what}", seen, 10.0)
        except AssertionError as error:
            self.fail(str(error))

    def run(self):
        watcher = None
        with tempfile.NamedTemporaryFile(suffix=".log") as watch_log:
            try:
                walk = wait_for("the configurator window with its three rows",
                                lambda: (lambda w: w if w and len(w.list_rows(self.t["device"])) == 3 else None)(
                                    self.walk()))
                self.check_before_run(walk)
                self.activate()
                watcher = self.reader.watch(self.title, watch_log)
                wait_for("the event watch", lambda: open(watch_log.name, encoding="utf-8").read().startswith("watching"))
                self.check_tab_order()
                self.program_by_keyboard(watch_log.name)
                self.press_pedal(watch_log.name)
            except AssertionError as error:
                self.fail(str(error))
            finally:
                self.demo.terminate()
                self.demo.wait(timeout=60)
                if watcher:
                    watcher.terminate()
                    watcher.wait(timeout=60)
        return self.failures


def main():
    demo, reader = sys.argv[1], sys.argv[2]
    languages = sys.argv[3:] or ["en", "de"]
    failures = []
    for language in languages:
        failures += Session(demo, Reader(reader), language).run()
    if failures:
        sys.exit("FAILED:\n  " + "\n  ".join(failures))
    print(f"MSAA walk passed ({', '.join(languages)})")


if __name__ == "__main__":
    main()
