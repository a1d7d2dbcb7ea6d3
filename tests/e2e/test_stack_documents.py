"""Stack documents written by other programs' writers reach the API as other readers read
them: each style of PyYAML, ruamel.yaml and json.dumps, made here by those libraries, is read
by `stack create --file`, and the spec sent is compared with what ruamel.yaml's reader (YAML
1.2, as this program reads) or json.loads makes of the same text. Where a writer is right,
that is the value written; where it is not (PyYAML leaves 1e3 unquoted, a YAML 1.2 number;
ruamel writes "? q" plain in a flow list, an explicit key there), the document says what the
readers read."""

import io
import json
import unittest

import yaml
import ruamel.yaml

from vyrtest import FakeAPITestCase

# Texts whose reading other tools' writers get wrong least often by chance: trailing line
# breaks (kept, one, none), blanks at either end, texts that would read as other values
# unquoted, long texts that writers fold, characters outside the Basic Multilingual Plane.
TEXTS = [
    "two\n\n", "kept\n\n\n", "one\n", "no break", "", " lead", "trail ", "  both  ",
    "line1\nline2", "line1\nline2\n", "\nstarts", "tab\there", "bell\x07", "nbsp\xa0x",
    "caf\u00e9", "emoji \U0001F600", "yes", "no", "on", "null", "~", "1e3", "0x1F", "012",
    ".inf", "2024-01-02", "12:30", "a: b", "#hash", "- dash", "back\\slash", "quote'\"",
    "x" * 120, "word " * 30 + "end", "  indented\n    more\n", "trailing spaces  \n\n",
    "multi\n\n\nbreaks inside\n", "{flow}", "[seq]", "&anchor", "*alias", "!tag", "%pct",
    "|pipe", ">gt", "? q", "\t",
]

SPEC = {
    "name": "stack",
    "resources": [
        {"key": "web", "port": 8080, "ratio": 1.5, "big": 2**63 - 1, "neg": -12, "on": True,
         "off": False, "none": None, "texts": TEXTS},
        {"key": "db", "labels": {"empty": "", "sp ace": "v", "k" * 1100: "long key"},
         "nested": [[1, [2, [3]]], {"a": {"b": {"c": "d"}}}], "empty_list": [],
         "empty_map": {}},
    ],
}

# PyYAML's styles, each with its pure writer and, where PyYAML has one, its C writer. The C
# writer marks a quoted number or boolean with the non-specific tag "!" when every scalar is
# quoted, which leaves it a text under YAML 1.2: those styles are left to the pure writer.
PYYAML_STYLES = {
    "default": {},
    "flow": {"default_flow_style": True},
    "block": {"default_flow_style": False},
    "single": {"default_style": "'"},
    "double": {"default_style": '"'},
    "literal": {"default_style": "|"},
    "folded": {"default_style": ">"},
    "canonical": {"canonical": True},
    "unicode": {"allow_unicode": True},
    "narrow": {"width": 20},
    "indent4": {"indent": 4},
    "explicit": {"explicit_start": True, "explicit_end": True},
    "crlf": {"line_break": "\r\n"},
    "unsorted": {"sort_keys": False, "allow_unicode": True, "width": 40},
}


def pyyaml_documents():
    for name, kw in PYYAML_STYLES.items():
        yield "pyyaml " + name, yaml.dump(SPEC, Dumper=yaml.SafeDumper, **kw)
        if hasattr(yaml, "CSafeDumper") and "default_style" not in kw:
            yield "pyyaml C " + name, yaml.dump(SPEC, Dumper=yaml.CSafeDumper, **kw)


def ruamel_documents():
    def dump(typ="rt", pure=False, **attrs):
        y = ruamel.yaml.YAML(typ=typ, pure=pure)
        for k, v in attrs.items():
            if k == "indent":
                y.indent(**v)
            else:
                setattr(y, k, v)
        s = io.StringIO()
        y.dump(SPEC, s)
        return s.getvalue()

    yield "ruamel rt", dump()
    yield "ruamel safe", dump(typ="safe")
    yield "ruamel safe pure", dump(typ="safe", pure=True)
    yield "ruamel flow", dump(default_flow_style=True)
    yield "ruamel indent", dump(indent={"mapping": 4, "sequence": 4, "offset": 2})
    yield "ruamel narrow", dump(width=20)
    yield "ruamel version 1.1", dump(version=(1, 1))


def json_documents():
    for name, kw in {"default": {}, "indent": {"indent": 2}, "unicode": {"ensure_ascii": False},
                     "compact": {"separators": (",", ":")},
                     "sorted": {"sort_keys": True, "indent": 1}, "tabs": {"indent": "\t"}}.items():
        yield "json " + name, json.dumps(SPEC, **kw)


CREATE = ["stack", "create", "--name", "s", "--location", "lok1", "--file", "-"]


class DocumentTestCase(FakeAPITestCase):
    def assertSent(self, doc, want):
        """`stack create --file -` reads doc (a text) and sends want as its spec."""
        self.fake.clear_log()
        r = self.vyr(*CREATE, stdin=doc.encode("utf-8"))
        self.assertEqual((r.stderr, r.code), ("", 0))
        [(method, path, _, body)] = self.sent()
        self.assertEqual((method, path), ("POST", "/v1/stacks"))
        self.assertEqual(json.loads(body)["spec"], want)


class ForeignWritersTest(DocumentTestCase):
    def test_documents_reach_the_api_as_other_readers_read_them(self):
        reader = ruamel.yaml.YAML(typ="safe", pure=True)
        docs = [(name, doc, reader.load(doc)) for name, doc in [*pyyaml_documents(),
                                                                 *ruamel_documents()]]
        docs += [(name, doc, json.loads(doc)) for name, doc in json_documents()]
        for name, doc, want in docs:
            with self.subTest(writer=name):
                self.assertSent(doc, want)


# Documents as people write them by hand: flow collections closed at column 0 or going on at
# their key's indentation or less, quotes escaped in single-quoted texts. Every common reader
# reads them as meant.
HAND_WRITTEN = {
    "list closed at column 0": """\
resources: [
  {key: net, type: network, name: n1, ip_range: 10.1.0.0/16}
]
""",
    "entries at column 0": """\
name: web
resources: [
{key: net, type: network, ip_range: 10.1.0.0/16},
{key: web, type: server, networks: [net], port: 8080}
]
""",
    "mapping closed at column 0": """\
resources:
- {key: web, type: server, image: debian-12,
  labels: {env: prod, team: core}
}
- {key: vol, type: volume, size: 10, server: web
}
""",
    "lines at the key's indentation": """\
spec:
  name: s
  resources: [
  {key: a, type: network,
  ip_range: 10.2.0.0/16},
  {key: b, type: floating_ip, note: 'two
  lines'}
  ]
""",
    "lines left of the key": """\
spec:
  resources: [
{key: fw, type: firewall, rules: [
{direction: in, port: "22", source_ips: [0.0.0.0/0]}
]}
]
  name: s
""",
    "separators leading the lines": """\
resources: [ {key: a}
, {key: b, size: 1.5}
, {key: c, enabled: true, note: null}
]
""",
    "escaped quotes": """\
resources:
- key: web
  description: 'it''s the ''''web'''' tier'
  labels: {'team''s': 'core''''', quote: '''''', none: ''}
- 'a text ''
  over lines ''''

  with a break'
""",
}


# Block texts as people write them: literal and folded, every indentation indicator and
# none, the three chompings, empty lines and lines of blanks and tabs only (first, inside and
# last), more-indented lines in folded texts, headers with comments, CRLF line breaks.
BLOCK_TEXTS = {
    "literal, clip": "t: |\n  a\n  b\n\nn: 1\n",
    "literal, strip": "t: |-\n  a\n  b\n\n\nn: 1\n",
    "literal, keep": "t: |+\n  a\n  b\n\n\nn: 1\n",
    "keep at the end of the document": "t: |+\n  a\n\n\n",
    "empty block, each chomping": "a: |\nb: |-\n\n\nc: |+\n\n\nd: >+\n\n  \ne: 1\n",
    "empty line then tabs, stripped": "t: |2-\n\n  \t\t\t\n",
    "empty line then tabs, clipped": "t: |2\n\n  \t\n",
    "empty line then tabs, kept": "t: |2+\n\n  \t\n\n",
    "empty lines then tabs, no indicator": "t: |-\n\n\n  \t\t\nn: 1\n",
    "empty line then blanks and tabs, folded": "t: >2-\n\n   \t \n",
    "lines of tabs between empty lines": "t: |2-\n\n  \t\n\n\n  \t\n",
    "tabs first, then text": "t: |-\n  \t\n  x\n",
    "blanks beyond the indentation": "t: |1-\n\n   \n  \t\n",
    "empty lines with blanks, no indicator": "t: |\n \n  \n  x\n",
    "leading empty lines, text": "t: |\n\n\n  x\n  y\n",
    "indicators 1 to 9": "".join(
        "t%d: |%d\n%s\n%s x\n" % (i, i, " " * i, " " * (i + 1)) for i in range(1, 10)),
    "indicator then chomping, and the reverse":
        "a: |2-\n   x\n\nb: |-2\n   y\n\nc: >+3\n     z\n\n",
    "indicator under a nested key": "a:\n  b:\n  - c: |1\n       x\n  - >2\n     y\n",
    "indicator in a list at the key's column": "a:\n- |1\n  x\n- |2-\n\n  \t\n",
    "anchored and tagged": "a: &x !!str |1\n  x\nb: *x\n",
    "header comment": "t: |2 # a | b > c\n  x\n",
    "block on the line after its key": "t:\n  |\n   x\n",
    "folded lines": "t: >\n  one\n  two\n\n  three\n\n\n  four\n",
    "folded, more-indented lines": "t: >\n  a\n    b\n    c\n  d\n\n    e\n\n  f\n",
    "folded, lines of blanks or tabs": "t: >\n  a\n  \tb\n  c\n   \n  d\n",
    "folded, kept": "t: >+\n  a\n  b\n\n\n",
    "folded, indicator": "t: >1\n   a\n  b\n  c\n",
    "CRLF": "t: |\r\n  a\r\n\r\n  b\r\nf: >-\r\n  c\r\n  d\r\n\r\n  e\r\n",
    "CRLF, empty line then tabs": "t: |2-\r\n\r\n  \t\t\r\nk: |+\r\n  x\r\n\r\n",
    "keys and texts in a list": "l:\n- |\n  a\n- ? |-\n    k\n  : >\n    v\n",
    "no break at the end": "t: |-\n  a\n  b",
}



class HandWrittenDocumentsTest(DocumentTestCase):
    def test_read_as_other_readers_read_them(self):
        readers = [("pyyaml", lambda d: yaml.load(d, Loader=yaml.SafeLoader)),
                   ("ruamel", ruamel.yaml.YAML(typ="safe", pure=True).load)]
        if hasattr(yaml, "CSafeLoader"):
            readers.append(("libyaml", lambda d: yaml.load(d, Loader=yaml.CSafeLoader)))
        for name, doc in HAND_WRITTEN.items():
            with self.subTest(name):
                wants = [(reader, read(doc)) for reader, read in readers]
                want = wants[0][1]
                self.assertSent(doc, want if "resources" in want else want["spec"])
                for reader, other in wants[1:]:
                    self.assertEqual(other, wants[0][1], reader)

    def test_block_texts_read_as_pyyaml_reads_them(self):
        for name, texts in BLOCK_TEXTS.items():
            with self.subTest(name):
                doc = ("resources: []\r\n" if "\r" in texts else "resources: []\n") + texts
                self.assertSent(doc, yaml.load(doc, Loader=yaml.SafeLoader))

    def test_text_invalid_in_its_encoding_is_refused_as_other_readers_refuse_it(self):
        docs = [
            ("Latin-1", b"resources: []\nname: caf\xe9\n", "line 2, column 10: invalid UTF-8"),
            ("overlong", b"resources: [\xc0\xaf]\n", "line 1, column 13: invalid UTF-8"),
            ("surrogate in UTF-8", b"resources: [\xed\xa0\x80]\n",
             "line 1, column 13: invalid UTF-8"),
            ("lone surrogate in UTF-16",
             "resources: [".encode("utf-16") + b"\x00\xdc]\x00",
             "line 1, column 13: invalid UTF-16"),
        ]
        for name, doc, detail in docs:
            with self.subTest(name):
                with self.assertRaises(yaml.YAMLError):
                    yaml.load(doc, Loader=yaml.SafeLoader)
                self.fake.clear_log()
                r = self.vyr(*CREATE, stdin=doc)
                self.assertRun(r, err="error: invalid stack document: %s\n" % detail, code=2)
                self.assertEqual(self.sent(), [])


if __name__ == "__main__":
    unittest.main()
