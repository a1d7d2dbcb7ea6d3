#!/usr/bin/env python3
"""The generated manual pages against the built program: every page renders without a single
groff warning, there is one page per command that the help lists, and each page says what
that command's help says."""

import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import unittest

ARGS = None

# Help sections that are not lists of sub-commands.
NOT_COMMANDS = {"Usage:", "Aliases:", "Examples:", "Flags:", "Global Flags:"}
# The sections that may follow the examples.
AFTER_EXAMPLES = {"Available Commands:", "Additional Commands:", "Flags:", "Global Flags:"}


def run_help(path):
    p = subprocess.run([ARGS.vyr] + path[1:] + ["--help"], capture_output=True, text=True,
                       env={"PATH": os.environ.get("PATH", ""), "HOME": "/nonexistent"})
    if p.returncode != 0:
        raise AssertionError("%s --help: exit %d: %s" % (" ".join(path), p.returncode, p.stderr))
    return p.stdout


def help_sections(text):
    """The description (before Usage:) and every titled block, as {title: [lines]}."""
    lines = text.rstrip("\n").split("\n")
    start = lines.index("Usage:")
    sections = {"": lines[:start]}
    title = None
    for line in lines[start:]:
        heading = line and not line.startswith(" ") and line.endswith(":")
        if title == "Examples:" and heading and line not in AFTER_EXAMPLES:
            heading = False  # an example's own caption
        if heading:
            title = line
            sections[title] = []
        elif title == "Examples:" or (title and line.startswith(" ")):
            if line:
                sections[title].append(line)
        elif line:
            title = None  # the closing hint
    return sections


def render_files(pages, width):
    p = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-rLL=" + width, "-P-cbou"] + pages,
                       capture_output=True, text=True)
    return p.returncode, p.stdout, p.stderr


def render_together(pages, width):
    """The pages rendered in one groff run, a start-up instead of one per page (each page's
    .TH starts it afresh): for each page the return code, its text from its header line up to
    the next page's, and what groff said of it. groff names the file in each warning ("troff:
    <file>:<line>: warning: ..."); a line that names none of the pages is said of every page.
    groff 1.22 writes the footer once, at the end of the run: it is left out of every text."""
    code, out, err = render_files(pages, width)
    said = {page: "" for page in pages}
    for line in err.splitlines(keepends=True):
        named = [page for page in pages if (": %s:" % page) in line or line.startswith(page + ":")]
        for page in named or pages:
            said[page] += line
    lines = out.split("\n")
    while lines and not lines[-1].strip():
        lines.pop()
    if lines and is_footer(lines[-1]):
        lines.pop()
    starts, at = [], 0
    for page in pages:
        # The header ends with the page's name; at a narrow width the parts before it may be
        # cut ("VYR-FLOATING-IP-DISABLE-PROTECTIOUser ComVYR-FLOATING-IP-DISABLE-PROTECTION(1)").
        head = os.path.basename(page)[:-2].upper() + "(1)"
        while at < len(lines) and not (lines[at][:1] not in (" ", "") and
                                       lines[at].rstrip().endswith(head)):
            at += 1
        if at == len(lines):
            raise AssertionError("no header of %s in the pages rendered together" % page)
        starts.append(at)
        at += 1
    ends = starts[1:] + [len(lines)]
    return [(code, "\n".join(lines[a:b]) + "\n", said[page])
            for page, a, b in zip(pages, starts, ends)]


def is_footer(line):
    return not line.startswith(" ") and line.startswith("vyr ") and line.endswith("(1)")


def page_sections(text):
    """The rendered page's sections, as {HEADING: text}; header and footer lines dropped."""
    lines = [l for l in text.split("\n") if l.strip()]
    lines = lines[1:-1] if lines and is_footer(lines[-1]) else lines[1:]
    sections, title = {}, None
    for line in lines:
        if not line.startswith(" "):
            title = line.strip()
            sections[title] = ""
        elif title:
            sections[title] += line + "\n"
    return sections


def flat(text):
    return " ".join(text.split())


def commands(pool):
    """Every command path that the help lists, from the root down, and its help."""
    found = {}
    level = [["vyr"]]
    while level:
        helps = list(pool.map(run_help, level))
        below = []
        for path, text in zip(level, helps):
            found[tuple(path)] = text
            for title, lines in help_sections(text).items():
                if not title or title in NOT_COMMANDS:
                    continue
                for line in lines:
                    word = line.split()[0]
                    # The help command is the run's own, added when a command line is run.
                    if path == ["vyr"] and word == "help":
                        continue
                    below.append(path + [word])
        level = below
    return found


class ManPages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pages = sorted(f for f in os.listdir(ARGS.man_dir) if f.endswith(".1"))
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            cls.tree = commands(pool)
        paths = [os.path.join(ARGS.man_dir, p) for p in cls.pages]
        # At the usual width, where line breaking makes groff warn most, as a reader would see
        # them; and at a width where no line breaks, to compare the words with the help's.
        cls.usual = dict(zip(cls.pages, render_together(paths, "78n")))
        cls.wide = dict(zip(cls.pages, render_together(paths, "2000n")))

    def test_every_page_renders_without_warnings(self):
        self.assertIn("vyr.1", self.pages)
        for page in self.pages:
            with self.subTest(page=page):
                code, out, err = self.usual[page]
                self.assertEqual((code, err), (0, ""))
                self.assertTrue(out.strip())

    def test_one_page_per_listed_command(self):
        want = sorted("-".join(path) + ".1" for path in self.tree)
        self.assertEqual(self.pages, want)
        self.assertGreater(len(want), 50)
        self.assertIn("vyr-server-list.1", want)

    def test_each_page_says_what_the_help_says(self):
        for path, text in sorted(self.tree.items()):
            name = "-".join(path)
            with self.subTest(page=name):
                help = help_sections(text)
                code, out, err = self.wide[name + ".1"]
                self.assertEqual(code, 0, err)
                man = page_sections(out)
                short = flat(run_short(path, self.tree))
                # The name once: a short help that begins with it goes on after "<name> is ".
                short = short[len(name + " is "):] if short.startswith(name + " is ") else short
                self.assertEqual(flat(man["NAME"]), name + " - " + short)
                synopsis = flat(man["SYNOPSIS"])
                for line in help["Usage:"]:
                    self.assertIn(synopsis_line(flat(line)), synopsis)
                # The options are named once, by the help's word for them.
                self.assertNotIn("[options]", synopsis)
                self.assertEqual(synopsis.count("[flags]"), 1 if "Flags:" in help else 0)
                self.assertEqual(flat(man["DESCRIPTION"]), flat("\n".join(help[""])))
                if "Aliases:" in help:
                    self.assertEqual(flat(man["ALIASES"]), flat(help["Aliases:"][0]))
                if "Examples:" in help:
                    self.assertEqual(flat(man["EXAMPLES"]), flat("\n".join(help["Examples:"])))
                for title, heading in (("Flags:", "OPTIONS"), ("Global Flags:", "GLOBAL OPTIONS")):
                    self.assertEqual(title in help, heading in man)
                    if title in help:
                        # The flag column and its description, as one line of words each.
                        self.assertEqual(flat(man[heading]), flat("\n".join(help[title])))
                related = [p for p in self.tree if p[:-1] == path or p == path[:-1]]
                see = flat(man.get("SEE ALSO", ""))
                self.assertEqual(sorted(see.replace(",", " ").split()),
                                 sorted("-".join(p) + "(1)" for p in related))

    def test_the_list_page_names_its_selector_and_output(self):
        code, out, err = self.wide["vyr-server-list.1"]
        options = page_sections(out)["OPTIONS"]
        self.assertIn("-l, --selector string", options)
        self.assertIn("-o, --output", options)

    def test_the_root_page_tells_environment_exit_status_and_files(self):
        code, out, err = self.usual["vyr.1"]
        man = page_sections(out)
        for heading in ("ENVIRONMENT", "EXIT STATUS", "FILES", "NETWORK"):
            self.assertIn(heading, man)
        env = man["ENVIRONMENT"]
        # A term stands alone on its line, or before its text when it fits in the indent.
        documented = set(re.findall(r"^ {7}([A-Z_a-z]+(?:, [A-Z_a-z]+)*)(?: {2,}|$)", env, re.M))
        names = {n for entry in documented for n in entry.split(", ")}
        # Every variable that the code reads by name is documented.
        read = set()
        for root, _, files in os.walk(ARGS.source):
            for f in files:
                if not f.endswith((".cc", ".h")):
                    continue
                with open(os.path.join(root, f), encoding="utf-8") as fh:
                    src = fh.read()
                for call in re.findall(r"(?:[Gg]etenv|firstSet)\((?:[^()]|\([^()]*\))*\)", src):
                    read.update(re.findall(r'"([A-Za-z_][A-Za-z0-9_]*)"', call))
        self.assertIn("VYR_TOKEN", read)  # the scan finds them
        self.assertEqual(read - names, set())
        for name in ("TZ", "VYR_COMPLETION_DESCRIPTIONS", "SSL_CERT_FILE", "https_proxy"):
            self.assertIn(name, names)
        statuses = re.findall(r"^ {7}([0-9])(?: {2,}|$)", man["EXIT STATUS"], re.M)
        self.assertEqual(statuses, ["0", "1", "2"])
        self.assertIn("0600", man["FILES"])
        self.assertIn("config.toml.lock", man["FILES"])
        self.assertIn("libcurl4", man["EXIT STATUS"])

    def test_a_detailed_exit_status_is_on_the_page(self):
        """A command with --detailed-exitcode tells both sets of exit statuses on its page;
        every other command's are the root's, told there only."""
        detailed = []
        for path, text in sorted(self.tree.items()):
            name = "-".join(path)
            man = page_sections(self.wide[name + ".1"][1])
            with self.subTest(page=name):
                if len(path) == 1:
                    continue
                if "--detailed-exitcode" not in "\n".join(help_sections(text).get("Flags:", [])):
                    self.assertNotIn("EXIT STATUS", man)
                    continue
                detailed.append(name)
                statuses = re.findall(r"^ {7}([0-9])(?: {2,}|$)",
                                      page_sections(self.usual[name + ".1"][1])["EXIT STATUS"],
                                      re.M)
                self.assertEqual(statuses, ["0", "1", "2"])
        self.assertEqual(detailed, ["vyr-stack-apply", "vyr-stack-plan"])
        plan = flat(page_sections(self.wide["vyr-stack-plan.1"][1])["EXIT STATUS"])
        self.assertEqual(
            plan,
            "0 The command succeeded. "
            "With --detailed-exitcode: the command succeeded and the plan has no changes. "
            "1 The command failed while it ran: the API refused or failed a request, a request "
            "could not be sent (libcurl, from the package libcurl4, is missing, or the endpoint "
            "cannot be reached), an action failed, the output could not be written, or the run "
            "was interrupted. "
            "With --detailed-exitcode: any failure, also one that ends with 2 without the flag. "
            "2 Without --detailed-exitcode: the command was not run: an unknown command or "
            "flag, a wrong number of arguments, an invalid value, no API token, an unknown "
            "context, or a configuration file that cannot be read. "
            "With --detailed-exitcode: the command succeeded and the plan has changes.")
        apply = flat(page_sections(self.wide["vyr-stack-apply.1"][1])["EXIT STATUS"])
        self.assertIn("the command succeeded and the applied plan has changes.", apply)


def synopsis_line(usage):
    """A help usage line as the synopsis gives it: a use text's own "[options]" stands where it
    is, as "[flags]", in place of the "[flags]" that the help appends to it."""
    if "[options]" in usage and usage.endswith(" [flags]"):
        return usage[:-len(" [flags]")].replace("[options]", "[flags]")
    return usage


def run_short(path, tree):
    """The short description of a command: its line in its parent's help; the root's is the
    first line of its own."""
    if len(path) == 1:
        return tree[tuple(path)].split("\n")[0].rstrip(".")
    for title, lines in help_sections(tree[tuple(path[:-1])]).items():
        if not title or title in NOT_COMMANDS:
            continue
        for line in lines:
            if line.split()[0] == path[-1]:
                return line.split(None, 1)[1]
    raise AssertionError("no line for %s in its parent's help" % " ".join(path))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--man-dir", required=True)
    parser.add_argument("--vyr", required=True)
    parser.add_argument("--source", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], "-v"] + rest)
