"""The YAML the program writes, loaded by the readers its users' scripts use.

Every text must read back as the same text in PyYAML (YAML 1.1 resolvers; its pure and its
C loader) and in ruamel.yaml (YAML 1.2 resolvers; the safe loader, pure and over the C
scanner, and the round-trip loader). YAML_EMIT names the test driver that writes a JSON
document on its standard input as the program writes YAML.
"""

import itertools
import json
import os
import subprocess
import unittest

import yaml
from ruamel.yaml import YAML


def _ruamel(typ, pure=False):
    return lambda text: YAML(typ=typ, pure=pure).load(text)


# Each loader by name; the C-backed ones are fast enough for the large generated sets.
FAST_LOADERS = {
    "pyyaml-c": lambda text: yaml.load(text, Loader=yaml.CSafeLoader),
    "ruamel-safe": _ruamel("safe"),
}
ALL_LOADERS = dict(
    FAST_LOADERS,
    **{
        "pyyaml": lambda text: yaml.load(text, Loader=yaml.SafeLoader),
        "ruamel-safe-pure": _ruamel("safe", pure=True),
        "ruamel-rt": _ruamel("rt"),
    },
)


def emit(value):
    """The program's YAML for a JSON value."""
    done = subprocess.run(
        [os.environ["YAML_EMIT"]],
        input=json.dumps(value).encode(),
        capture_output=True,
        check=True,
    )
    return done.stdout.decode()


def items_of(doc):
    """The one-item documents of a top-level list's YAML: each item starts at column 0."""
    items = []
    for line in doc.splitlines(keepends=True):
        if line.startswith("-"):
            items.append(line)
        else:
            items[-1] += line
    return items


def plain_equal(got, want):
    """Equal, with every text a text and every list and map of the same shape."""
    if isinstance(want, str):
        return isinstance(got, str) and got == want
    if isinstance(want, list):
        return (
            isinstance(got, list)
            and len(got) == len(want)
            and all(plain_equal(g, w) for g, w in zip(got, want))
        )
    if isinstance(want, dict):
        return (
            isinstance(got, dict)
            and sorted(got.keys()) == sorted(want.keys())
            and all(plain_equal(got[k], w) for k, w in want.items())
        )
    return got == want


class ReaderCase(unittest.TestCase):
    def assertReadsBack(self, value, loaders):
        doc = emit(value)
        for name, load in loaders.items():
            with self.subTest(loader=name):
                try:
                    got = load(doc)
                except Exception as err:  # every reader's own error kinds
                    self.fail(f"{name} cannot load {doc!r}: {err}")
                self.assertTrue(plain_equal(got, value), f"{name} read {doc!r} as {got!r}")

    def assertTextsReadBack(self, texts, loaders, keys=True):
        """Each text, as a list item and (with keys) as a map key, reads back as itself. On a
        failure the texts that fail are named one by one."""
        texts = list(dict.fromkeys(texts))
        shapes = [("item", texts)]
        if keys:
            shapes.append(("key", [{t: "v"} for t in texts]))
        for shape, value in shapes:
            doc = emit(value)
            for name, load in loaders.items():
                with self.subTest(loader=name, shape=shape):
                    try:
                        if plain_equal(load(doc), value):
                            continue
                    except Exception:  # every reader's own error kinds
                        pass
                    bad = []
                    for want, item in zip(value, items_of(doc)):
                        try:
                            got = load(item)
                        except Exception as err:
                            bad.append(f"{want!r} as {item!r}: {type(err).__name__}")
                            continue
                        if not plain_equal(got, [want]):
                            bad.append(f"{want!r} as {item!r}: read {got!r}")
                    self.assertEqual(bad[:20], [], f"{name}: {len(bad)} texts do not read back")


class TextsTest(ReaderCase):
    def test_texts_that_look_like_other_values(self):
        texts = [
            # Times without a zone, with a fraction, with a blank before the zone.
            "2001-12-14T21:59:43",
            "2001-12-14T21:59:43.5",
            "2001-12-14t21:59:43.",
            "2001-12-14 21:59:43Z",
            "2001-12-14 21:59:43 +5",
            "2001-12-14  21:59:43",
            "2001-1-2 3:04:05",
            # Dates and times that do not exist: a reader fails on them.
            "2001-02-30",
            "2001-02-29",
            "2001-13-01",
            "2001-12-14T25:00:00Z",
            "2001-12-14T21:60:00",
            "2001-12-14 21:59:43+25:00",
            # Integers of every base with nothing but "_" after the prefix or sign.
            "0x_",
            "0b_",
            "0o_",
            "-0x_",
            "+_",
            "-_",
            "-__",
            "._",
            ".5_",
            ".5e+3",
            "1_",
            "0_8",
            "1__000",
            "1:30",
            "190:20:30.15",
            # The value key.
            "=",
            # Near misses, which stay plain.
            "_1",
            "0x_g",
            "._e5",
            "1_e",
            "12:60",
            "2024-01-02T03:04",
            "2024-01-02T03:04:05 Z x",
            "2024-001-02",
            "==",
        ]
        self.assertTextsReadBack(texts, ALL_LOADERS)
        for text in texts:
            self.assertReadsBack({"k": text}, FAST_LOADERS)

    def test_lines_with_separators(self):
        # U+2028 and U+2029 break lines for both readers: a text of several lines that holds
        # one cannot be a literal block.
        cases = [
            "a\nb\u2028c",
            "a\u2029\nb",
            "line1\nline2\u2028\n",
            "\u2028\n",
            "a\u2028b",
            "a\u2029b",
        ]
        self.assertTextsReadBack(cases, ALL_LOADERS)
        # One such text in a list, among literal blocks, leaves the list readable.
        self.assertReadsBack(["x\ny", "a\nb\u2028c", {"k": "p\nq\u2029r\n"}], ALL_LOADERS)


class GeneratedTextsTest(ReaderCase):
    """Texts made of the characters YAML's resolvers look at, in every combination up to a
    length, and times made of their parts."""

    def test_short_texts_of_number_characters(self):
        alphabet = "017_.eExob:+-a"
        texts = [
            "".join(chars)
            for n in range(1, 5)
            for chars in itertools.product(alphabet, repeat=n)
        ]
        self.assertTextsReadBack(texts, FAST_LOADERS, keys=False)

    def test_dates_and_times(self):
        dates = ["2001-12-14", "2001-1-2", "2001-02-30", "2001-13-01", "2001-12-1", "2000-02-29"]
        seps = ["T", "t", " ", "  "]
        times = ["21:59:43", "1:02:03", "25:00:00", "21:60:00", "21:59:60", "1:2:3"]
        fractions = ["", ".", ".5", ".123456789"]
        zones = ["", "Z", " Z", "z", "+5", "-05:00", "+25:00", " +1", "+05:0", "-5:30"]
        texts = list(dates)
        for parts in itertools.product(dates, seps, times, fractions, zones):
            texts.append("".join(parts))
        self.assertTextsReadBack(texts, FAST_LOADERS)

    def test_words(self):
        words = ["yes", "no", "on", "off", "y", "n", "true", "false", "null", "~", "=", "<<"]
        words += [".inf", "+.inf", "-.inf", ".nan", ".Inf", ".NaN", "-.NAN"]
        texts = set()
        for word in words:
            for case in itertools.product(*[(c.lower(), c.upper()) for c in word]):
                texts.add("".join(case))
        self.assertTextsReadBack(sorted(texts), ALL_LOADERS)

    def test_lines(self):
        pieces = ["a", " ", "\n", "\u2028", "\u2029", "\t", "#", ":"]
        texts = [
            "".join(p)
            for n in range(1, 5)
            for p in itertools.product(pieces, repeat=n)
            if "\n" in p
        ]
        self.assertTextsReadBack(texts, ALL_LOADERS)


if __name__ == "__main__":
    unittest.main()
