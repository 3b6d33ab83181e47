#!/usr/bin/env python3
"""What zelvo-cli says about itself, held against the program.

The commands and options come from the table the parser is built from (cli/cli_options.cpp) and from the
program's own --help in both languages; every one of them must have its entry in both man pages, in the bash
completion and in the README's command-line section. Then every --json output of every command, in both
languages, with the emulated devices (and their faults), with the real backend and for each usage error, is
read against the shipped schema by an independent validator (python3-jsonschema, draft 7).

Usage: self_description_test.py ZELVO_CLI SOURCE_ROOT
"""
import fcntl
import json
import os
import re
import signal
import subprocess
import sys
import tempfile

import jsonschema

CLI, ROOT = sys.argv[1], sys.argv[2]
LANGUAGES = ("en", "de")
problems = []


def problem(text):
    problems.append(text)


def source(*path):
    with open(os.path.join(ROOT, *path), encoding="utf-8") as file:
        return file.read()


def run(args, language="en", env=None, timeout=60):
    environment = {k: v for k, v in os.environ.items() if not k.startswith("ZELVO_")}
    environment.update({"ZELVO_LANGUAGE": language}, **(env or {}))
    return subprocess.run([CLI] + args, env=environment, capture_output=True, text=True, timeout=timeout)


# An option as a word of its own: "--press", "-h"; not the "-cli" of "zelvo-cli" nor a lone "--".
OPTION = re.compile(r"(?<![\w-])(--[a-z][a-z-]*|-[A-Za-z])(?![\w-])")


# --- What the program offers -----------------------------------------------------------------------------

def option_table():
    """The parser's own table: {command word or "": [its options]}."""
    text = source("cli", "cli_options.cpp")
    words = dict((name, word) for word, name in re.findall(r'\{"([a-z]+)", CliCommand::(\w+)\}', text))
    rows = re.findall(r'\{"(--[a-z-]+)", (?:true|false), CliCommand::(\w+)\}', text)
    if not words or not rows:
        sys.exit("cannot read the option table in cli/cli_options.cpp; this test must learn its new shape")
    table = {word: [] for word in words.values()}
    table[""] = []
    for option, command in rows:
        table[words.get(command, "")].append(option)
    return table


class Help:
    """The program's --help, whole and per command, in one language."""

    def __init__(self, language):
        self.top = run(["--help"], language).stdout
        self.per_command = {}

    def of(self, command, language):
        if command not in self.per_command:
            self.per_command[command] = run([command, "--help"], language).stdout
        return self.per_command[command]

    def options(self):
        return set(OPTION.findall(self.top))

    def commands(self):
        # "Commands:"/"Befehle:" up to the next blank line; each entry starts with two spaces and its word.
        block = re.search(r"^(?:Commands|Befehle):\n(.*?)\n\n", self.top, re.S | re.M)
        return set(re.findall(r"^  ([a-z]+)\b", block.group(1), re.M)) if block else set()

    def environment(self):
        return set(re.findall(r"\bZELVO_[A-Z_]+\b", self.top))

    def exit_statuses(self):
        block = re.search(r"^(?:Exit status|Rückgabewert):\n((?:  .*\n)+)", self.top, re.M)
        return set(re.findall(r"(?:^|\s)(\d+|128\+n)  ", block.group(1), re.M)) if block else set()


table = option_table()
helps = {language: Help(language) for language in LANGUAGES}
for language, help_text in helps.items():
    if help_text.commands() != set(word for word in table if word):
        problem(f"--help ({language}) lists the commands {sorted(help_text.commands())}, the parser "
                f"{sorted(word for word in table if word)}")
    for command, options in table.items():
        shown = help_text.options() | (set(OPTION.findall(help_text.of(command, language))) if command else set())
        for option in options:
            if option not in shown:
                problem(f"--help ({language}) does not show {option}" + (f" for {command}" if command else ""))
    if not help_text.environment() or not help_text.exit_statuses():
        problem(f"--help ({language}) names no environment variable or no exit status:\n{help_text.top}")

commands = sorted(word for word in table if word)
options = sorted(set(sum(table.values(), [])) | helps["en"].options() | helps["de"].options())
long_options = [option for option in options if option.startswith("--")]
environment = sorted(helps["en"].environment() | helps["de"].environment())
exit_statuses = sorted(helps["en"].exit_statuses() | helps["de"].exit_statuses())


# --- The man pages: an entry (a tagged paragraph) for each --------------------------------------------------

def plain_roff(line):
    line = re.sub(r"^\.[A-Z]+ ?", "", line)
    line = re.sub(r"\\f[BIRP]", "", line)
    return line.replace("\\-", "-").replace('"', "")


def man_sections(path):
    """{section: (text, [tags of its tagged paragraphs])}"""
    sections = {}
    current = None
    lines = source(*path).splitlines()
    for i, line in enumerate(lines):
        if line.startswith(".SH "):
            current = line[4:].strip().strip('"')
            sections[current] = ("", [])
        elif current is None:
            continue
        elif line == ".TP" and i + 1 < len(lines):
            sections[current][1].append(plain_roff(lines[i + 1]))
        else:
            text, tags = sections[current]
            sections[current] = (text + plain_roff(line) + "\n", tags)
    return sections


def section(sections, *names):
    for name in names:
        if name in sections:
            return sections[name]
    problem(f"no section {' or '.join(names)}")
    return ("", [])


for page in ("zelvo-cli.1", "zelvo-cli.de.1"):
    sections = man_sections(("resources", "man", page))
    synopsis, _ = section(sections, "SYNOPSIS", "ÜBERSICHT")
    _, command_tags = section(sections, "COMMANDS", "BEFEHLE")
    _, environment_tags = section(sections, "ENVIRONMENT", "UMGEBUNG")
    _, status_tags = section(sections, "EXIT STATUS", "RÜCKGABEWERT")
    every_tag = [tag for _, tags in sections.values() for tag in tags]
    for command in commands:
        if not any(tag.split()[0] == command for tag in command_tags if tag.split()):
            problem(f"{page}: no entry for the command {command}")
        if not re.search(rf"\b{command}\b", synopsis):
            problem(f"{page}: the synopsis lacks {command}")
    for option in options:
        if not any(option in OPTION.findall(tag) for tag in every_tag):
            problem(f"{page}: no entry for the option {option}")
    for variable in environment:
        if not any(re.search(rf"\b{variable}\b", tag) for tag in environment_tags):
            problem(f"{page}: no entry for the environment variable {variable}")
    for status in exit_statuses:
        if status not in [tag.strip() for tag in status_tags]:
            problem(f"{page}: no entry for the exit status {status}")


# --- The bash completion, as bash runs it ------------------------------------------------------------------

def completions(words, layout=None):
    """What bash offers for the last of `words` (the word being completed), one entry a line as bash would
    insert it; the key names are those of the zelvo-cli under test, on the XKB layout given (no X server)."""
    line = " ".join(words)
    script = (
        "source /usr/share/bash-completion/bash_completion\n"
        f"source '{os.path.join(ROOT, 'resources', 'bash-completion', 'zelvo-cli')}'\n"
        f"COMP_WORDS=({' '.join(repr(word) for word in words)}); COMP_CWORD={len(words) - 1}\n"
        f"COMP_LINE={line!r}; COMP_POINT={len(line)}\n"
        "_zelvo_cli; printf '%s\\n' \"${COMPREPLY[@]}\"\n")
    environment = dict(os.environ, PATH=os.path.dirname(os.path.abspath(CLI)) + os.pathsep + os.environ["PATH"])
    if layout:
        environment.pop("DISPLAY", None)
        environment["XKB_DEFAULT_LAYOUT"] = layout
    result = subprocess.run(["bash", "-c", script], capture_output=True, text=True, timeout=30, env=environment)
    if result.returncode != 0:
        problem(f"the completion failed for {line!r}: {result.stderr}")
    return set(result.stdout.splitlines())


offered = completions(["zelvo-cli", ""])
for command in commands:
    if command not in offered:
        problem(f"bash completion does not offer the command {command}")
for command in [""] + commands:
    words = ["zelvo-cli"] + ([command] if command else []) + ["--"]
    offered = completions(words)
    wanted = set(table[""]) | set(table[command]) | (set(long_options) - set(sum(table.values(), [])))
    for option in sorted(wanted - offered):
        problem(f"bash completion does not offer {option} after {' '.join(words[:-1])}")


# Key names on layouts whose names hold quotes (US: the ' key; French: " and ' keys); each case: layout, the word
# being completed, entries that must be offered, entries that must not.
F_KEYS = {f"F{n}" for n in range(1, 25)}
for layout, word, wanted, unwanted in [
    ("us", "F", F_KEYS, set()),
    ("fr", "F", F_KEYS, set()),
    ("us", "Ctrl+F", {f"Ctrl+{key}" for key in F_KEYS}, {key for key in F_KEYS}),
    ("us", "Ctrl+", {"Ctrl+Shift+", "Ctrl+a", "Ctrl+\\'", "Ctrl+Page\\ Up"}, {"Ctrl+Ctrl+", "a", "Shift+"}),
    ("fr", "Shift+Ctrl+", {"Shift+Ctrl+\\\"", "Shift+Ctrl+é", "Shift+Ctrl+Alt+"}, {"Shift+Ctrl+Shift+", "Shift+Ctrl+Ctrl+"}),
    ("us", "'", {"\\'"}, set()),
]:
    for option in ("--press", "--release"):
        offered = completions(["zelvo-cli", "program", option, word], layout)
        for entry in sorted(wanted - offered):
            problem(f"bash completion of {option} {word!r} on a {layout} layout does not offer {entry!r}")
        for entry in sorted(unwanted & offered):
            problem(f"bash completion of {option} {word!r} on a {layout} layout offers {entry!r}")


# --- The README's command-line section ----------------------------------------------------------------------

readme = re.search(r"^## The command line\n(.*?)(?=^## )", source("README.md"), re.S | re.M)
readme = readme.group(1) if readme else ""
if not readme:
    problem("README.md has no section \"## The command line\"")
for command in commands:
    if not re.search(rf"zelvo-cli\b[^\n#]*\s{command}\b", readme):
        problem(f"README's command-line section shows no call of {command}")
for option in long_options:
    if option not in OPTION.findall(readme):
        problem(f"README's command-line section does not mention {option}")


# --- Every --json output against the shipped schema ---------------------------------------------------------

with open(os.path.join(ROOT, "docs", "zelvo-cli.schema.json"), encoding="utf-8") as file:
    schema = json.load(file)
jsonschema.Draft7Validator.check_schema(schema)
# A generic validator picks the draft the schema declares (else the newest it knows).
if jsonschema.validators.validator_for(schema, default=None) is not jsonschema.Draft7Validator:
    problem(f"the schema declares no draft 7 in \"$schema\": {schema.get('$schema')!r}")
whole = jsonschema.Draft7Validator(schema)


def validator_of(definition):
    return jsonschema.Draft7Validator({"$ref": f"#/definitions/{definition}", "definitions": schema["definitions"]})


saved = os.path.join(ROOT, "tests", "cli", "assignments")
lock_folder = tempfile.TemporaryDirectory()  # removed when the test ends
lock_dir = lock_folder.name
SIM = {"ZELVO_SIMULATED_TIME": "instant"}


def held_lock():
    """Another writer, as the emulated devices' lock in ZELVO_LOCK_DIR sees one."""
    descriptor = os.open(os.path.join(lock_dir, "zelvo-simulated.lock"), os.O_RDONLY | os.O_CREAT, 0o644)
    fcntl.flock(descriptor, fcntl.LOCK_EX)
    return descriptor


# (what, arguments after --json, environment, the document(s) expected, exit status; None: the machine decides)
CASES = [
    ("devices listed", ["--simulated", "list"], SIM, "list", 0),
    ("both verified", ["--simulated", "program", "--press", "Ctrl+B"], SIM, "program", 0),
    ("press, release, repeat", ["--simulated", "program", "--press", "F5", "--release", "Shift+F6", "--repeat"],
     SIM, "program", 0),
    ("saved assignment", ["--simulated", "program", "--from", f"{saved}/ctrl-shift-f13.json"], SIM, "program", 0),
    ("no acknowledgement", ["--simulated", "program", "--press", "Ctrl+B"],
     dict(SIM, ZELVO_SIMULATED_FAULTS="815=no-ack"), "program", 1),
    ("wrong letter", ["--simulated", "program", "--press", "Ctrl+B"],
     dict(SIM, ZELVO_SIMULATED_FAULTS="4711=mismatch"), "program", 1),
    ("silent channel", ["--simulated", "program", "--press", "Ctrl+B"],
     dict(SIM, ZELVO_SIMULATED_FAULTS="815=silent"), "program", 4),
    ("another writer", ["--simulated", "program", "--press", "Ctrl+B"], dict(SIM, ZELVO_LOCK_DIR=lock_dir),
     "program", 5),
    ("interrupted by Ctrl+C", ["--simulated", "program", "--press", "Ctrl+B"], {}, "program", 130),
    ("presses counted", ["--simulated", "check", "--count", "2"], dict(SIM, ZELVO_SIMULATED_PRESSES="4711,815"),
     "check", 0),
    ("time runs out", ["--simulated", "check", "--count", "3", "--timeout", "2"],
     dict(SIM, ZELVO_SIMULATED_PRESSES="4711"), "check", 1),
    ("key names", ["--simulated", "keys"], SIM, "keys", 0),
    ("support report", ["--simulated", "report"], SIM, "report", 0),
    ("lamp test", ["--simulated", "selftest"], SIM, "selftest", 0),
    ("lamp test of a silent channel", ["--simulated", "selftest", "--device", "815"],
     dict(SIM, ZELVO_SIMULATED_FAULTS="815=silent"), "selftest", 1),
    ("lamp test of a device not attached", ["--simulated", "selftest", "--device", "99"], SIM, "selftest", 3),
    ("real backend: lamp test", ["selftest"], {}, "selftest", None),
    ("real backend: list", ["list"], {}, "list", None),
    ("real backend: check", ["check", "--timeout", "0.3"], {}, "check", None),
    ("real backend: keys", ["keys"], {}, "keys", 0),
    ("real backend: report", ["report"], {}, "report", 0),
    ("no command", [], {}, "usage", 2),
    ("unknown command", ["programme"], {}, "usage", 2),
    ("unknown option", ["list", "--all"], {}, "usage", 2),
    ("unknown key", ["program", "--press", "Ctrl+Escpae"], {}, "usage", 2),
    ("no key", ["program"], {}, "usage", 2),
    ("option twice", ["program", "--press", "F5", "--press", "F6"], {}, "usage", 2),
    ("switch with a value", ["program", "--press", "F5", "--repeat=false"], {}, "usage", 2),
    ("missing value", ["program", "--press"], {}, "usage", 2),
    ("no such file", ["program", "--from", f"{saved}/missing.json"], {}, "usage", 2),
    ("newer file format", ["program", "--from", f"{saved}/newer-format.json"], {}, "usage", 2),
    ("file and keys", ["program", "--from", f"{saved}/ctrl-shift-f13.json", "--press", "F5"], {}, "usage", 2),
    ("bad count", ["check", "--count", "0"], {}, "usage", 2),
    ("option of another command", ["check", "--press", "F5"], {}, "usage", 2),
    ("option of program after report", ["report", "--wait"], {}, "usage", 2),
    ("argument after keys", ["keys", "extra"], {}, "usage", 2),
    ("lamp test on a keyboard and a device", ["selftest", "--keyboard", "--device", "4711"], {}, "usage", 2),
    ("unknown language", ["--language", "fr", "list"], {}, "usage", 2),
    ("bad emulated fault", ["--simulated", "report"], dict(SIM, ZELVO_SIMULATED_FAULTS="815=slow"), "usage", 2),
]


def run_case(args, language, env, what):
    if what == "interrupted by Ctrl+C":
        # Real time, stopped once its first progress line shows the run under way (its signals are taken by then).
        environment = {k: v for k, v in os.environ.items() if not k.startswith("ZELVO_")}
        environment["ZELVO_LANGUAGE"] = language
        process = subprocess.Popen([CLI, "--json"] + args, env=environment, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        first = process.stderr.readline()
        process.send_signal(signal.SIGINT)
        out, err = process.communicate(timeout=60)
        return subprocess.CompletedProcess(args, process.returncode, out, first + err)
    if what == "another writer":
        descriptor = held_lock()
        try:
            return run(["--json"] + args, language, env)
        finally:
            os.close(descriptor)
    return run(["--json"] + args, language, env)


def expected_definitions(kind, count):
    if kind == "check":
        return ["checkStart"] + ["checkPress"] * (count - 2) + ["checkEnd"] if count >= 2 else ["checkStart", "checkEnd"]
    return [kind]


for what, args, env, kind, status in CASES:
    for language in LANGUAGES:
        name = f"{what} ({language}): zelvo-cli --json {' '.join(args)}"
        result = run_case(args, language, env, what)
        # A process ended by a signal shows as the negative signal here, as 128 + n to a shell.
        exit_status = 128 - result.returncode if result.returncode < 0 else result.returncode
        if status is not None and exit_status != status:
            problem(f"{name}: exit status {exit_status}, expected {status}; stderr: {result.stderr}")
        lines = result.stdout.splitlines()
        definitions = expected_definitions(kind, len(lines))
        if len(lines) != len(definitions):
            problem(f"{name}: {len(lines)} lines on standard output, expected {len(definitions)}:\n{result.stdout}")
            continue
        for line, definition in zip(lines, definitions):
            try:
                document = json.loads(line)
            except json.JSONDecodeError as error:
                problem(f"{name}: not JSON ({error}): {line}")
                continue
            for validator, against in ((whole, "the schema"), (validator_of(definition), definition)):
                error = jsonschema.exceptions.best_match(validator.iter_errors(document))
                if error is not None:
                    problem(f"{name}: {against} rejects it at {list(error.absolute_path)}: {error.message}\n{line}")
            if "exitCode" in document and document["exitCode"] != exit_status:
                problem(f"{name}: exitCode {document['exitCode']}, but the process ended with {exit_status}")

if problems:
    print("\n".join(problems))
    print(f"\n{len(problems)} disagreement(s) between zelvo-cli and what it says about itself")
    sys.exit(1)
print("the man pages, the completion, the README and every --json output agree with zelvo-cli")
