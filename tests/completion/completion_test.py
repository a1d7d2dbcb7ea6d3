#!/usr/bin/env python3
"""Loads the completion scripts into real shells and asks them for completions.

The scripts come from a small program that prints them exactly as `vyr completion <shell>`
does. A stub vyr on PATH answers `__complete` with a reply chosen by each case, records the
words it was asked with, and records the arguments of any other run (so a completed command
line can be run and its words checked). Some candidates are shell code or glob patterns: they
must be offered as literal text, and nothing may run them (no file appears).

  bash  the completion function is called directly with COMP_LINE and COMP_POINT set, and
        in an interactive bash on a pseudo-terminal, where TAB is typed and the line is run
  zsh   an interactive zsh on a pseudo-terminal with compinit and the script as _vyr in fpath
  fish  `complete -C` in a non-interactive fish
  PowerShell is not available here: its script gets a structural check only.

With --vyr (or VYR_BIN) the real binary answers instead of the stub for a few cases.
"""

import argparse
import atexit
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from shell_pty import ShellPty  # noqa: E402

ARGS = argparse.Namespace(print_script=None, scripts_dir=None, vyr=None, zsh_dumps=None)

BASH = shutil.which("bash") or "/usr/bin/bash"
ZSH = shutil.which("zsh")
FISH = shutil.which("fish")

STUB = r"""#!/bin/bash
# A stand-in for vyr: answers __complete from the reply file and records its arguments.
if [ "$1" = __complete ]; then
  shift
  printf '%s\0' "$#" "$@" > "$VYR_STUB_DIR/asked"
  # The reply as it is, without a cat process for every completion.
  IFS= read -r -d '' reply < "$VYR_STUB_DIR/reply"
  printf '%s' "$reply"
  echo "Completion ended with directive: stub" >&2
else
  printf '%s\0' "$#" "$@" > "$VYR_STUB_DIR/ran"
fi
"""

# Candidates that a shell would run, split or expand if it took them for code.
HOSTILE = [
    "$(touch pwned1)\tcreates a file if run",
    "`touch pwned2`",
    "a b",
    "*",
    "-n",
    "it's",
    ";touch pwned3",
]
SERVERS = ["server\tManage servers", "server-type\tShow server types"]


def reply(candidates, directive):
    return "".join(c + "\n" for c in candidates) + f":{directive}\n"


def read_args(path):
    """The arguments that the stub recorded in path, or None when it did not run."""
    try:
        with open(path, "rb") as f:
            data = f.read().decode()
    except FileNotFoundError:
        return None
    parts = data.split("\0")[:-1]
    return parts[1 : 1 + int(parts[0])]


_zsh_dir = None


def zsh_dir():
    """The folder that the zsh shells of this run share: the script as _vyr (in functions/) and
    compinit's dumps. Removed when the run ends; with --zsh-dumps the dumps are kept in that
    folder instead (linked here), for the next runs."""
    global _zsh_dir
    if _zsh_dir is None:
        _zsh_dir = tempfile.mkdtemp(prefix="vyr-completion-zsh-")
        atexit.register(shutil.rmtree, _zsh_dir, True)
        dumps = os.path.join(_zsh_dir, "dumps")
        if ARGS.zsh_dumps:
            os.makedirs(ARGS.zsh_dumps, exist_ok=True)
            os.symlink(os.path.abspath(ARGS.zsh_dumps), dumps)
        else:
            os.mkdir(dumps)
    return _zsh_dir


class Sandbox:
    """A temporary home with a stub vyr (or the real one) first on PATH and a work directory
    holding a few files and directories."""

    def __init__(self, real_vyr=None):
        self.root = tempfile.mkdtemp(prefix="vyr-completion-")
        self.bin = os.path.join(self.root, "bin")
        self.stub = os.path.join(self.root, "stub")
        self.work = os.path.join(self.root, "work")
        for d in (self.bin, self.stub, self.work):
            os.mkdir(d)
        vyr = os.path.join(self.bin, "vyr")
        if real_vyr:
            os.symlink(os.path.abspath(real_vyr), vyr)
        else:
            with open(vyr, "w") as f:
                f.write(STUB)
            os.chmod(vyr, 0o755)
        for name in ("conf.yaml", "config.txt", "data.json", "notes.txt", "x.yaml.txt"):
            open(os.path.join(self.work, name), "w").close()
        os.makedirs(os.path.join(self.work, "sub", "inner1"))
        os.makedirs(os.path.join(self.work, "sub", "inner2"))
        self.env = {
            "PATH": self.bin + os.pathsep + "/usr/bin:/bin",
            "HOME": self.root,
            "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
            "XDG_DATA_HOME": os.path.join(self.root, "data"),
            "TERM": "dumb",
            "LANG": "C.UTF-8",
            "INPUTRC": "/dev/null",
            "HISTFILE": "/dev/null",
            "VYR_STUB_DIR": self.stub,
            "PRINT_SCRIPT": os.path.abspath(ARGS.print_script),
            "VYR_ZSH_DIR": zsh_dir(),
        }

    def set_reply(self, text):
        for name in ("asked", "ran"):
            try:
                os.remove(os.path.join(self.stub, name))
            except FileNotFoundError:
                pass
        with open(os.path.join(self.stub, "reply"), "w") as f:
            f.write(text)

    def asked(self):
        return read_args(os.path.join(self.stub, "asked"))

    def ran(self):
        return read_args(os.path.join(self.stub, "ran"))

    def pwned(self):
        """Files that a hostile candidate would have made, anywhere in the sandbox."""
        found = []
        for dirpath, _, files in os.walk(self.root):
            found += [os.path.join(dirpath, f) for f in files if f.startswith("pwned")]
        return found

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)


def script_text(shell):
    return subprocess.run(
        [ARGS.print_script, shell], check=True, capture_output=True, text=True
    ).stdout


class ScriptTextTest(unittest.TestCase):
    """The texts that the program prints are the shell files, and keep to a few rules."""

    FILES = {"bash": "vyr.bash", "zsh": "vyr.zsh", "fish": "vyr.fish", "powershell": "vyr.ps1"}

    def code_lines(self, shell):
        comment = "#"
        return [
            line
            for line in script_text(shell).splitlines()
            if line.strip() and not line.lstrip().startswith(comment)
        ]

    def test_printed_scripts_are_the_shell_files(self):
        for shell, name in self.FILES.items():
            with self.subTest(shell=shell):
                with open(os.path.join(ARGS.scripts_dir, name)) as f:
                    self.assertEqual(script_text(shell), f.read())

    def test_zsh_script_loads_from_fpath(self):
        self.assertTrue(script_text("zsh").startswith("#compdef vyr\n"))

    def test_no_evaluation_of_candidates(self):
        banned = {
            "bash": ["eval", "compgen -W"],
            "zsh": ["eval"],
            "fish": ["eval"],
            "powershell": ["Invoke-Expression", "iex ", "ExpandString", "[scriptblock]::Create"],
        }
        for shell, words in banned.items():
            for line in self.code_lines(shell):
                for word in words:
                    with self.subTest(shell=shell, word=word):
                        self.assertNotIn(word, line)

    def test_powershell_registers_a_native_completer(self):
        text = script_text("powershell")
        self.assertIn("Register-ArgumentCompleter -Native -CommandName vyr -ScriptBlock {", text)
        self.assertIn("& vyr __complete @words $passed 2>$null", text)
        self.assertIn("[System.Management.Automation.CompletionResult]::new(", text)
        self.assertEqual(text.count("{"), text.count("}"))
        self.assertEqual(text.count("("), text.count(")"))


class BashFunctionTest(unittest.TestCase):
    """Calls the registered completion function the way bash does and reads COMPREPLY."""

    # compopt only works inside a completion started by readline; a function records the
    # options instead.
    DRIVER = r"""
source <(exec "$PRINT_SCRIPT" bash)
spec=$(complete -p vyr) || exit 3
case $spec in *" -o default "*) ;; *) echo "no -o default: $spec" >&2; exit 3 ;; esac
fn=${spec#*-F } fn=${fn%% *}
compopt() { printf '%s\n' "$*" >> "$VYR_STUB_DIR/compopt"; }
# The cursor stands after $2 (the whole line by default); bash counts it in bytes.
bytes() { local LC_ALL=C; n=${#1}; }
before=${2-$1}
bytes "$before"
COMP_LINE=$1 COMP_POINT=$n COMP_TYPE=9 COMP_KEY=9
read -ra COMP_WORDS <<< "$before"
[[ $before == *' ' ]] && COMP_WORDS+=('')
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
"$fn" vyr "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"
printf '%s\0' "${#COMPREPLY[@]}" "${COMPREPLY[@]}" > "$VYR_STUB_DIR/compreply"
# The locale is back as it was.
bytes "$before"
[[ ${#before} == "$n" ]] && [[ $before == *[![:ascii:]]* ]] && exit 4
exit 0
"""

    def setUp(self):
        self.box = Sandbox()

    def tearDown(self):
        self.box.close()

    def complete(self, line, answer, env=None, before=None):
        self.box.set_reply(answer)
        compopt = os.path.join(self.box.stub, "compopt")
        if os.path.exists(compopt):
            os.remove(compopt)
        proc = subprocess.run(
            [BASH, "--norc", "--noprofile", "-c", self.DRIVER, "driver", line]
            + ([before] if before is not None else []),
            cwd=self.box.work,
            env=env or self.box.env,
            capture_output=True,
            text=True,
            timeout=60,
        )
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stderr, "")
        opts = []
        if os.path.exists(compopt):
            with open(compopt) as f:
                opts = f.read().splitlines()
        return read_args(os.path.join(self.box.stub, "compreply")), opts

    def test_cases(self):
        # (line, reply, offered, words asked, compopt calls)
        cases = [
            ("vyr serv", reply(SERVERS, 4), ["server", "server-type"], ["serv"],
             ["+o default"]),
            ("vyr server describe ", reply(HOSTILE, 4),
             [r"\$\(touch\ pwned1\)", r"\`touch\ pwned2\`", r"a\ b", r"\*", "-n", r"it\'s",
              r"\;touch\ pwned3"],
             ["server", "describe", ""], ["+o default"]),
            # Inside an open quote the text is escaped for that quote; readline closes it.
            ("vyr x 'it", reply(HOSTILE, 4), ["it'\\''s"], ["x", "it"], ["+o default"]),
            ('vyr x "$(', reply(HOSTILE, 4), [r"\$(touch pwned1)"], ["x", "$("],
             ["+o default"]),
            ('vyr x "`', reply(HOSTILE, 4), [r"\`touch pwned2\`"], ["x", "`"], ["+o default"]),
            # Typed words reach vyr as the shell would pass them, none of them expanded.
            (r"vyr x \$\(touch\ pwned4\) 'a b' \"c\" $HOME ~ * --name=\`touch\ pwned5\` ",
             reply([], 4), [],
             ["x", "$(touch pwned4)", "a b", '"c"', "$HOME", "~", "*", "--name=`touch pwned5`",
              ""],
             ["+o default"]),
            # Only the part after "=" or ":" is replaced by readline.
            ("vyr --context=pro", reply(["--context=prod", "--context=other"], 4), ["prod"],
             ["--context=pro"], ["+o default"]),
            ("vyr x ab:c", reply(["ab:cd", "ab:ce"], 4), ["cd", "ce"], ["x", "ab:c"],
             ["+o default"]),
            # Candidates that do not begin with the word are not offered.
            ("vyr x b", reply(["a", "b1", "c"], 4), ["b1"], ["x", "b"], ["+o default"]),
            # Directives.
            ("vyr x ", reply(["a"], 1), [], ["x", ""], ["+o default"]),
            ("vyr x ", reply(["a"], 0), ["a"], ["x", ""], []),
            ("vyr x z", reply(["a"], 0), [], ["x", "z"], []),
            ("vyr x ", reply(["a="], 2), ["a="], ["x", ""], ["-o nospace"]),
            ("vyr x ", reply(["b", "a"], 36), ["b", "a"], ["x", ""],
             ["+o default", "-o nosort"]),
            ("vyr x ", reply(["yaml", ".json"], 8), {"conf.yaml", "data.json", "sub"},
             ["x", ""], ["-o filenames +o default"]),
            ("vyr x c", reply(["yaml"], 8), ["conf.yaml"], ["x", "c"],
             ["-o filenames +o default"]),
            ("vyr --file=c", reply(["yaml"], 8), ["conf.yaml"], ["--file=c"],
             ["-o filenames +o default"]),
            # Extensions are compared as text, not as patterns.
            ("vyr x ", reply(["*", "$(touch pwned6)", "t?t"], 8), ["sub"], ["x", ""],
             ["-o filenames +o default"]),
            ("vyr x ", reply([], 16), ["sub"], ["x", ""], ["-o filenames +o default"]),
            ("vyr x ", reply(["sub"], 16), {"inner1", "inner2"}, ["x", ""],
             ["-o filenames +o default"]),
            ("vyr x ", reply(["$(touch pwned7)"], 16), [], ["x", ""],
             ["-o filenames +o default"]),
            # A leading zero is not octal; an answer that is not a directive offers nothing.
            ("vyr x ", reply(["yaml"], "08"), {"conf.yaml", "sub"}, ["x", ""],
             ["-o filenames +o default"]),
            ("vyr x ", "a\nb\n", [], ["x", ""], ["+o default"]),
            ("vyr x ", "a\n:4x\n", [], ["x", ""], ["+o default"]),
            ("vyr x ", "a\n:$(touch pwned8)\n", [], ["x", ""], ["+o default"]),
            ("vyr x ", "", [], ["x", ""], ["+o default"]),
            # A last line without its newline still counts.
            ("vyr x ", "a\n:4", ["a"], ["x", ""], ["+o default"]),
        ]
        for line, answer, offered, asked, opts in cases:
            with self.subTest(line=line, reply=answer):
                got, got_opts = self.complete(line, answer)
                if isinstance(offered, set):  # file names, in no fixed order
                    got = set(got)
                self.assertEqual(got, offered)
                self.assertEqual(self.box.asked(), asked)
                self.assertEqual(got_opts, opts)
                self.assertEqual(self.box.pwned(), [])

    def test_cursor_inside_the_line(self):
        # Only the words up to the cursor count, also after characters of several bytes.
        got, _ = self.complete("vyr \u00e9t\u00e9 s tail", reply(["server"], 4),
                               before="vyr \u00e9t\u00e9 s")
        self.assertEqual(got, ["server"])
        self.assertEqual(self.box.asked(), ["\u00e9t\u00e9", "s"])

    def test_without_vyr_offers_nothing_quietly(self):
        env = dict(self.box.env, PATH="/usr/bin:/bin")
        os.remove(os.path.join(self.box.bin, "vyr"))
        got, opts = self.complete("vyr serv", "", env)
        self.assertEqual(got, [])
        self.assertEqual(opts, ["+o default"])


class PtyShellTest(unittest.TestCase):
    """Common parts of the tests that type into an interactive shell."""

    ARGV = None
    SETUP = ""

    def setUp(self):
        if not self.ARGV or not self.ARGV[0]:
            self.skipTest("shell not installed")
        self.box = Sandbox(real_vyr=getattr(self, "REAL_VYR", None))
        self.sh = ShellPty(self.ARGV, self.box.env, self.box.work)
        self.sh.type(self.SETUP + "\n")
        self.sh.sync()

    def tearDown(self):
        self.sh.close()
        self.box.close()

    def run_keys(self, answer, keys):
        """Sets the stub's reply, types keys (which end the line) and returns the arguments
        the completed line ran vyr with, and what the shell printed meanwhile."""
        self.box.set_reply(answer)
        self.sh.wait_for_editor()
        self.sh.type(keys)
        shown = self.sh.sync()
        return self.box.ran(), shown

    def check_lines(self, cases):
        # (reply, keys typed, arguments that the completed line runs vyr with)
        for answer, keys, ran in cases:
            with self.subTest(keys=keys, reply=answer):
                got, shown = self.run_keys(answer, keys)
                self.assertEqual(got, ran, shown)
                self.assertEqual(self.box.pwned(), [])


# Cases that read the same in bash and zsh: the keys typed, then the words of the completed
# line when it runs.
COMMON_LINES = [
    (reply(["$(touch pwned1)\tcreates a file if run"], 4), "vyr x \t\n",
     ["x", "$(touch pwned1)"]),
    (reply(["`touch pwned2`"], 4), "vyr x \t\n", ["x", "`touch pwned2`"]),
    (reply(["a b"], 4), "vyr x \t\n", ["x", "a b"]),
    (reply(["*"], 4), "vyr x \t\n", ["x", "*"]),
    (reply([";touch pwned3"], 4), "vyr x \t\n", ["x", ";touch pwned3"]),
    (reply(["it's"], 4), "vyr x 'i\t\n", ["x", "it's"]),
    (reply(["a b$c"], 4), 'vyr x "a\t\n', ["x", "a b$c"]),
    (reply(["ab:cd"], 4), "vyr x ab:\t\n", ["x", "ab:cd"]),
    (reply(["--name=web"], 4), "vyr x --name=w\t\n", ["x", "--name=web"]),
    # A blank follows the word unless the directive says no.
    (reply(["abc"], 4), "vyr x a\tZ\n", ["x", "abc", "Z"]),
    (reply(["abc"], 6), "vyr x a\tZ\n", ["x", "abcZ"]),
    # File names when nothing fits, unless the directive says no, or on error.
    (reply([], 0), "vyr x not\t\n", ["x", "notes.txt"]),
    (reply(["zzz"], 0), "vyr x not\t\n", ["x", "notes.txt"]),
    (reply([], 4), "vyr x not\t\n", ["x", "not"]),
    (reply(["notary"], 1), "vyr x not\t\n", ["x", "not"]),
    # Only file names with the extensions (conf.yaml, not config.txt), and directories.
    (reply(["yaml"], 8), "vyr x co\t\n", ["x", "conf.yaml"]),
    (reply(["$(touch pwned4)", "yaml"], 8), "vyr x co\t\n", ["x", "conf.yaml"]),
    # A directory gets a slash and no blank (the Z typed after TAB shows it).
    (reply(["json"], 8), "vyr x s\tZ\n", ["x", "sub/Z"]),
    (reply([], 16), "vyr x s\tZ\n", ["x", "sub/Z"]),
    (reply(["x[$(touch pwned5)]"], 16), "vyr x s\t\n", ["x", "s"]),
]


class BashInteractiveTest(PtyShellTest):
    """TAB in an interactive bash that loaded the script as the help says."""

    ARGV = [BASH, "--norc", "--noprofile", "-i"]
    SETUP = (
        "PS1='$ '; bind 'set show-all-if-ambiguous on'; bind 'set bell-style none'; "
        'source <("$PRINT_SCRIPT" bash); mkdir -p vyr-link && ln -sf "$(command -v vyr)" '
        "vyr-link/vyr"
    )

    def test_completed_lines(self):
        # readline adds the slash only to directories it finds from the current one.
        inside = (reply(["sub"], 16), "vyr x inner1\tZ\n", ["x", "inner1", "Z"])
        # Programmable completion gets the current command of the line only.
        after = (reply(["list"], 4), "echo one; vyr server l\t\n", ["server", "list"])
        self.check_lines(COMMON_LINES + [inside, after])

    def test_list_of_candidates(self):
        ran, shown = self.run_keys(reply(SERVERS, 4), "vyr serv\t\n")
        self.assertEqual(ran, ["server"])  # the common part
        self.assertIn("server-type", shown)
        self.assertNotIn("Manage servers", shown)

    def test_command_given_as_a_path(self):
        ran, _ = self.run_keys(reply(["list"], 4), "vyr-link/vyr server l\t\n")
        self.assertEqual(ran, ["server", "list"])


# compinit reads every completion file on fpath, seconds of work for each new shell; the dump
# it writes the first time serves the later shells, whose fpath has as many files (the script's
# folder is shared by the run, not under each test's home). A dump holds the names of the
# functions and the commands they complete, not the folders: it serves any shell whose fpath has
# the same files, also in later runs (compinit makes it again when the count or zsh's version
# differs, and writes it to a file of its own before moving it in place).
ZSH_SETUP = (
    "PS1='$ '; fpath=(\"$VYR_ZSH_DIR/functions\" $fpath); mkdir -p \"${fpath[1]}\"; "
    '"$PRINT_SCRIPT" zsh > "${fpath[1]}/_vyr"; autoload -Uz compinit; '
    'compinit -u -d "$VYR_ZSH_DIR/dumps/compdump-vyr"'
)


class ZshInteractiveTest(PtyShellTest):
    """TAB in an interactive zsh whose compinit found the script as _vyr in fpath."""

    ARGV = [ZSH, "-f", "-i"]
    SETUP = ZSH_SETUP

    def test_completed_lines(self):
        inside = (reply(["sub"], 16), "vyr x inner1\tZ\n", ["x", "inner1/Z"])
        self.check_lines(COMMON_LINES + [inside])

    def test_list_with_descriptions(self):
        ran, shown = self.run_keys(reply(HOSTILE + SERVERS, 4), "vyr \t\n")
        self.assertEqual(ran, [])
        self.assertRegex(shown, r"\$\(touch pwned1\) +-- creates a file if run")
        self.assertRegex(shown, r"server-type +-- Show server types")
        for text in ("`touch pwned2`", "a b", "it's", ";touch pwned3"):
            self.assertIn(text, shown)
        self.assertEqual(self.box.pwned(), [])

    def test_order(self):
        answer = ["zeta\tlast letter", "alpha\tfirst letter"]
        _, shown = self.run_keys(reply(answer, 36), "vyr \t\n")
        self.assertLess(shown.index("zeta "), shown.index("alpha "))
        _, shown = self.run_keys(reply(answer, 4), "vyr \t\n")
        self.assertLess(shown.index("alpha "), shown.index("zeta "))

    def test_typed_words_are_not_expanded(self):
        ran, _ = self.run_keys(
            reply(["xyz"], 4), "vyr \\$\\(touch\\ pwned6\\) 'a b' ~ * $HOME x\t\x15\n"
        )
        self.assertIsNone(ran)
        self.assertEqual(self.box.asked(), ["$(touch pwned6)", "a b", "~", "*", "$HOME", "x"])
        self.assertEqual(self.box.pwned(), [])


class ZshSourcedTest(PtyShellTest):
    """The zsh script also works when sourced after compinit."""

    ARGV = [ZSH, "-f", "-i"]
    # zsh's own fpath, without the script: its dump knows no vyr, until the script says it.
    SETUP = ("PS1='$ '; autoload -Uz compinit; compinit -u -d \"$VYR_ZSH_DIR/dumps/compdump\"; "
             "source <(\"$PRINT_SCRIPT\" zsh)")

    def test_completed_line(self):
        self.check_lines([(reply(["a b"], 4), "vyr x \t\n", ["x", "a b"])])


class FishTest(unittest.TestCase):
    """complete -C in fish after loading the script as the help says."""

    def setUp(self):
        if not FISH:
            self.skipTest("fish not installed")
        self.box = Sandbox()

    def tearDown(self):
        self.box.close()

    def complete(self, line):
        proc = subprocess.run(
            [FISH, "--no-config", "-c",
             '"$PRINT_SCRIPT" fish | source; complete -C"$argv[1]"', line],
            cwd=self.box.work,
            env=self.box.env,
            capture_output=True,
            text=True,
            timeout=60,
        )
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stderr, "")
        return proc.stdout.splitlines()

    def test_cases(self):
        # (line, reply, offered lines, words asked)
        cases = [
            ("vyr serv", reply(SERVERS, 4), SERVERS, ["serv"]),
            ("vyr server describe ", reply(HOSTILE, 4), HOSTILE, ["server", "describe", ""]),
            ("vyr x 'it", reply(HOSTILE, 4), ["it's"], ["x", "it"]),
            (r"vyr x \$\(touch\ pwned4\) 'a b' \"c\" $HOME ~ * (touch pwned5) ", reply([], 4),
             [], ["x", "$(touch pwned4)", "a b", '"c"', "$HOME", "~", "*", "(touch pwned5)", ""]),
            ("vyr x ", reply(["b", "a"], 36), ["b", "a"], ["x", ""]),
            ("vyr x ", reply(["a"], 1), [], ["x", ""]),
            ("vyr x no", reply([], 0), ["notes.txt"], ["x", "no"]),
            ("vyr x no", reply([], 4), [], ["x", "no"]),
            ("vyr x ", reply(["abc"], 6), ["abc", "abc."], ["x", ""]),
            ("vyr x ", reply(["abc", "abd"], 6), ["abc", "abd"], ["x", ""]),
            ("vyr x ", reply(["yaml", ".json"], 8), {"conf.yaml", "data.json", "sub/"},
             ["x", ""]),
            ("vyr x ", reply(["*", "$(touch pwned6)", "t?t"], 8), ["sub/"], ["x", ""]),
            ("vyr x ", reply([], 16), ["sub/"], ["x", ""]),
            ("vyr x ", reply(["sub"], 16), {"inner1/", "inner2/"}, ["x", ""]),
            ("vyr x ", reply(["$(touch pwned7)"], 16), [], ["x", ""]),
            ("vyr x ", "a\nb\n", [], ["x", ""]),
            ("vyr x ", "a\n:$(touch pwned8)\n", [], ["x", ""]),
        ]
        for line, answer, offered, asked in cases:
            with self.subTest(line=line, reply=answer):
                self.box.set_reply(answer)
                got = self.complete(line)
                if isinstance(offered, set):  # file names, in no fixed order
                    got = set(got)
                self.assertEqual(got, offered)
                self.assertEqual(self.box.asked(), asked)
                self.assertEqual(self.box.pwned(), [])


class RealBinaryTest(unittest.TestCase):
    """The real vyr answers: `vyr serv<TAB>` offers server and server-type."""

    def setUp(self):
        if not ARGS.vyr or not os.path.exists(ARGS.vyr):
            self.skipTest("no vyr binary built yet (pass --vyr)")
        self.box = Sandbox(real_vyr=ARGS.vyr)

    def tearDown(self):
        self.box.close()

    def test_completion_command_prints_these_scripts(self):
        for shell in ("bash", "zsh", "fish", "powershell"):
            with self.subTest(shell=shell):
                proc = subprocess.run([ARGS.vyr, "completion", shell], capture_output=True,
                                      text=True, env=self.box.env)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertEqual(proc.stdout, script_text(shell))

    def test_bash(self):
        test = BashFunctionTest()
        test.box = self.box
        got, _ = test.complete("vyr serv", "")
        self.assertEqual(got, ["server", "server-type"])
        got, _ = test.complete("vyr completion ", "")
        self.assertEqual(got, ["bash", "zsh", "fish", "powershell"])
        # The value of --config: nothing offered, bash falls back to file names.
        self.assertEqual(test.complete("vyr --config con", ""), ([], []))

    def test_fish(self):
        if not FISH:
            self.skipTest("fish not installed")
        test = FishTest()
        test.box = self.box
        got = [line.split("\t")[0] for line in test.complete("vyr serv")]
        self.assertEqual(got, ["server", "server-type"])
        self.assertEqual(test.complete("vyr completion "), ["bash", "zsh", "fish", "powershell"])
        self.assertEqual(sorted(test.complete("vyr --config con")), ["conf.yaml", "config.txt"])

    def test_zsh(self):
        if not ZSH:
            self.skipTest("zsh not installed")
        sh = ShellPty([ZSH, "-f", "-i"], self.box.env, self.box.work)
        try:
            sh.type(ZSH_SETUP + "\n")
            sh.sync()
            sh.wait_for_editor()
            sh.type("vyr serv\t\t\x15\n")  # the first TAB inserts the common part
            shown = sh.sync()
        finally:
            sh.close()
        self.assertRegex(shown, r"server +-- ")
        self.assertRegex(shown, r"server-type +-- ")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--print-script", required=True)
    parser.add_argument("--scripts-dir", required=True)
    parser.add_argument("--vyr", default=os.environ.get("VYR_BIN"))
    parser.add_argument("--zsh-dumps", help="a folder that keeps compinit's dumps across runs")
    global ARGS
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
