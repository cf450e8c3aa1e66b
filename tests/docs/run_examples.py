#!/usr/bin/python3
"""Runs every example of the given Markdown pages and compares what it shows.

A fenced block whose info string is `console` is an example: each line that
starts with `$ ` is a command (a trailing backslash continues it on the next
line), and the lines up to the next command are what it prints, standard
output and standard error together, trailing blank lines left out. In those
lines `…` stands for any text within the line, and a line that is only `…`
for any number of lines. A command followed by no lines must succeed; one
that shows its output may end with any status, as the output says how it
ended. A block indented within a list item is read without its indent.

Every page's examples run in order in one scratch directory that holds the
source tree's top-level entries as links, with build/default linking to the
build under test, so that the commands run as written from the tree's root
and what they write stays in the scratch directory.

Every relative link outside the fenced blocks must name a file that exists,
and a link's #anchor a heading of the page it points to, so that a moved
section or page fails here instead of for the reader. With --options-of
PROGRAM, every option named in an inline code span that starts with an
option or with PROGRAM's name must be one that `PROGRAM --help` lists, so
that prose naming a renamed option fails too.
"""

import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

ANY_LINES = "…"
TIMEOUT_SECONDS = 120


class Example:
    def __init__(self, page, line, command):
        self.page = page
        self.line = line
        self.command = command
        self.expected = []

    def where(self):
        return f"{self.page}:{self.line}"


def examples_of(page):
    examples = []
    in_console = False
    in_other = False
    pending = None
    indent = ""
    with open(page, encoding="utf-8") as text:
        for number, raw in enumerate(text, 1):
            line = raw.rstrip("\n")
            fence = line.lstrip()
            if fence.startswith("```"):
                if in_console or in_other:
                    in_console = in_other = False
                elif fence[3:].strip() == "console":
                    in_console = True
                    indent = line[: len(line) - len(fence)]  # a block in a list item
                else:
                    in_other = True
                continue
            if not in_console:
                continue
            line = line.removeprefix(indent)
            if pending is not None:
                pending.command += "\n" + line
                if not line.endswith("\\"):
                    pending = None
                continue
            if line.startswith("$ "):
                example = Example(page, number, line[2:])
                examples.append(example)
                if line.endswith("\\"):
                    pending = example
                continue
            if not examples:
                raise SystemExit(f"{page}:{number}: output before any command")
            examples[-1].expected.append(line.rstrip())
    return examples


def prose_lines(page):
    """The page's lines outside fenced blocks, with their numbers."""
    fenced = False
    with open(page, encoding="utf-8") as text:
        for number, raw in enumerate(text, 1):
            if raw.lstrip().startswith("```"):
                fenced = not fenced
            elif not fenced:
                yield number, raw


def anchor(heading):
    """The #anchor a Markdown renderer gives a heading."""
    text = heading.strip().lower().replace("`", "")
    return re.sub(r"[^\w\- ]", "", text).replace(" ", "-")


def anchors_of(page):
    return {anchor(line.lstrip("#")) for _, line in prose_lines(page)
            if line.startswith("#")}


def broken_links(page):
    """One line per relative link of the page whose file or heading is missing."""
    broken = []
    for number, line in prose_lines(page):
        for target in re.findall(r"\]\(([^)\s]+)\)", re.sub(r"`[^`]*`", "", line)):
            if "://" in target or target.startswith("mailto:"):
                continue
            path, _, heading = target.partition("#")
            linked = os.path.join(os.path.dirname(page), path) if path else page
            if not os.path.exists(linked):
                broken.append(f"{page}:{number}: link to {target}: no such file")
            elif heading and (not linked.endswith(".md") or heading not in anchors_of(linked)):
                broken.append(f"{page}:{number}: link to {target}: no such heading")
    return broken


def options_of(program):
    shown = subprocess.run([program, "--help"], stdout=subprocess.PIPE, check=True).stdout
    return set(re.findall(r"--[a-z][a-z-]*", shown.decode()))


def unknown_options(page, program, options):
    """One line per option a code span of the page names that PROGRAM lacks."""
    unknown = []
    for number, line in prose_lines(page):
        for span in re.findall(r"`([^`]*)`", line):
            if not span.startswith(("--", os.path.basename(program) + " ")):
                continue  # another program's options, or none
            for option in re.findall(r"(?<![\w-])--[a-z][a-z-]*", span):
                if option not in options:
                    unknown.append(f"{page}:{number}: {option} is not an option of "
                                   f"{os.path.basename(program)}")
    return unknown


def line_pattern(expected):
    parts = [re.escape(part) for part in expected.split(ANY_LINES)]
    return re.compile(".*".join(parts) + r"\Z")


def first_difference(expected, actual):
    """The index of the first expected line that the output does not show,
    or None when the output matches."""

    def match(e, a):
        if e == len(expected):
            return None if a == len(actual) else e
        if expected[e] == ANY_LINES:
            best = e
            for skip in range(a, len(actual) + 1):
                failed = match(e + 1, skip)
                if failed is None:
                    return None
                best = max(best, failed)
            return best
        if a < len(actual) and line_pattern(expected[e]).match(actual[a]):
            return match(e + 1, a + 1)
        return e

    return match(0, 0)


def run(example, scratch):
    try:
        done = subprocess.run(
            ["bash", "-o", "pipefail", "-c", example.command],
            cwd=scratch,
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            stdin=subprocess.DEVNULL,
            timeout=TIMEOUT_SECONDS,
        )
    except subprocess.TimeoutExpired:
        return f"did not end within {TIMEOUT_SECONDS} s"
    actual = [line.rstrip() for line in done.stdout.decode(errors="replace").splitlines()]
    while actual and not actual[-1]:
        actual.pop()  # a page cannot show trailing blank lines
    if not example.expected:
        if done.returncode != 0:
            return f"exited with status {done.returncode}:\n" + "\n".join(actual[-10:])
        return None
    failed = first_difference(example.expected, actual)
    if failed is None:
        return None
    shown = "\n".join("  | " + line for line in actual[:40])
    wanted = example.expected[failed] if failed < len(example.expected) else "(end of output)"
    return (f"the page's line {example.line + 1 + failed} is not what the command "
            f"prints:\n  expected: {wanted}\n  the command printed:\n{shown}")


def scratch_tree(source, build):
    scratch = tempfile.mkdtemp(prefix="yennor-docs-")
    for entry in os.listdir(source):
        if entry not in (".git", "build"):
            os.symlink(os.path.join(source, entry), os.path.join(scratch, entry))
    os.makedirs(os.path.join(scratch, "build"))
    os.symlink(build, os.path.join(scratch, "build", "default"))
    return scratch


def check_page(page, source, build, program, options):
    """What is wrong with the page, one report each, and how many examples it has."""
    reports = broken_links(page)
    links = len(reports)
    if program:
        reports += unknown_options(page, program, options)
    unknown = len(reports) - links
    examples = examples_of(page)
    scratch = scratch_tree(source, build)
    try:
        failed = [(example, run(example, scratch)) for example in examples]
    finally:
        subprocess.run(["rm", "-rf", scratch])
    failed = [(example, failure) for example, failure in failed if failure]
    reports += [f"{example.where()}: $ {example.command}\n  {failure}\n"
                for example, failure in failed]
    return reports, len(examples), len(failed), links, unknown


def main():
    args = sys.argv[1:]
    program = None
    if args[:1] == ["--options-of"]:
        program, args = args[1], args[2:]
    if len(args) < 3:
        raise SystemExit("usage: run_examples.py [--options-of PROGRAM] SOURCE BUILD PAGE...")
    source, build = os.path.abspath(args[0]), os.path.abspath(args[1])
    options = options_of(program) if program else set()
    # Pages share nothing, so they run side by side, each in its own scratch
    # directory, and report in the order given.
    with concurrent.futures.ThreadPoolExecutor() as pool:
        pages = list(pool.map(lambda page: check_page(page, source, build, program, options),
                              args[2:]))
    for reports, *_ in pages:
        for report in reports:
            print(report)
    count = sum(page[1] for page in pages)
    failures = sum(page[2] for page in pages)
    links = sum(page[3] for page in pages)
    unknown = sum(page[4] for page in pages)
    print(f"{count} examples, {failures} failed; {links} broken links, {unknown} unknown options")
    return 1 if failures or links or unknown else 0


if __name__ == "__main__":
    sys.exit(main())
