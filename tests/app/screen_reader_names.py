"""What a screen reader must hear from the configurator window, the same on Linux (AT-SPI) and Windows (MSAA).

The words are the window's own: the text table (core/localization.cpp, also for the key chooser and the
modifier names) and the product string and
classification of the demo's emulated devices. Both screen reader tests read their expectations from here, so
the two platforms cannot drift apart.
"""

TEXTS = {
    "en": {
        "title": "zelvo Configurator",
        "on_press": "On press",
        "on_release": "On release",
        "optional": "(optional)",
        "modifiers": ("Win", "Ctrl", "Alt", "AltGr", "Shift"),
        "press_key": "Press a key",
        "repeat": "Repeat while held",
        "modifier_help": "What the modifiers mean on macOS and Windows.",
        "detection_hint": "If a device is not detected, try a different USB port or adapter \u2014 "
                          "ideally directly on the computer rather than through a hub or dock.",
        "check": "Check",
        "check_hint": "Press a device to see its current configuration.",
        "program": "Program",
        "close": "Close",
        "device": "Device",
        "unsupported_row": "#3 Not supported - made before 2014",
        "programming": "programming",
        "progress": "Progress",
        "verified": "verified",
        "all_programmed": "All devices programmed.",
        "choose_key": "Choose a key",
        "search": "Search",
        "confirm": "OK",
        "cancel": "Cancel",
        "setup_for": "Setup for",
        "pedals": "Pedals",
        "pedal": "Pedal",
        "checked_pedal": "#1 zelvo foot switch, pedal 1: ",
    },
    "de": {
        "title": "zelvo Konfigurator",
        "on_press": "Beim Dr\u00fccken",
        "on_release": "Beim Loslassen",
        "optional": "(optional)",
        "modifiers": ("Windows", "Strg", "Alt", "AltGr", "Umschalt"),
        "press_key": "Taste dr\u00fccken",
        "repeat": "Zeichenwiederholung",
        "modifier_help": "Was die Modifier auf macOS und Windows bedeuten.",
        "detection_hint": "Wird ein Ger\u00e4t nicht erkannt, probiere einen anderen USB-Anschluss oder Adapter "
                          "\u2014 am besten direkt am Computer, nicht \u00fcber Hub oder Dock.",
        "check": "Pr\u00fcfen",
        "check_hint": "Dr\u00fccke ein Ger\u00e4t, um seine aktuelle Belegung zu sehen.",
        "program": "Programmieren",
        "close": "Schlie\u00dfen",
        "device": "Ger\u00e4t",
        "unsupported_row": "#3 Nicht unterst\u00fctzt - Baujahr vor 2014",
        "programming": "wird programmiert",
        "progress": "Fortschritt",
        "verified": "best\u00e4tigt",
        "all_programmed": "Alle Ger\u00e4te programmiert.",
        "choose_key": "Taste ausw\u00e4hlen",
        "search": "Suchen",
        "confirm": "OK",
        "cancel": "Abbrechen",
        "setup_for": "Belegung f\u00fcr",
        "pedals": "Pedale",
        "pedal": "Pedal",
        "checked_pedal": "#1 zelvo foot switch, Pedal 1: ",
    },
}

# The demo's emulated devices: two current foot switches and one made before 2014.
PRODUCT = "zelvo foot switch"


def key_field_name(language, row, shown):
    """A key field is named by its row and what it shows ("On press: F5")."""
    return f"{TEXTS[language][row]}: {shown}"


def controls(language):
    """(kind, name) of every control a user reaches, before anything was chosen, and of the groups that hold
    the two key rows (named by their headings)."""
    t = TEXTS[language]
    expected = [("check box", f"{modifier} ({t[row]})") for row in ("on_press", "on_release")
                for modifier in t["modifiers"]]
    expected += [
        ("text", key_field_name(language, "on_press", t["press_key"])),
        ("text", key_field_name(language, "on_release", t["press_key"])),
        ("check box", t["repeat"]),
        ("button", t["modifier_help"]),
        ("button", t["detection_hint"]),
        ("panel", t["on_press"]),
        ("panel", f"{t['on_release']} {t['optional']}"),
        ("panel", t["check"]),
        ("panel", t["title"]),
        ("table", t["device"]),
        ("combo box", t["setup_for"]),
        ("combo box", t["pedals"]),
        ("combo box", t["pedal"]),
        ("button", t["program"]),
        ("button", t["close"]),
    ]
    return expected


def chooser_controls(language):
    """(kind, name) of every control of the key chooser, the dialog a key field's context menu opens."""
    t = TEXTS[language]
    return [("text", t["search"]), ("list", t["choose_key"]), ("button", t["confirm"]), ("button", t["cancel"])]


def device_rows(language):
    t = TEXTS[language]
    return [f"#1 {PRODUCT}", f"#2 {PRODUCT}", t["unsupported_row"]]
