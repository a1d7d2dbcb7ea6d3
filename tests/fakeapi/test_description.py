"""The fake's operation table, made from the API description in api/, against that description:
the same operations, each with the same method and path, the same query parameters (order,
type, whether required) and the same body members (whether required), so that the fake refuses
what the provider would."""

import os
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "apigen"))

import apidesc  # noqa: E402

from fakeapi import operations  # noqa: E402

# The fake's name for the query type of a description type.
QUERY_TYPES = {"int": "int", "bool": "bool", "time": "time", "text": "text"}


def read_description():
    folder = os.path.join(ROOT, "api")
    return apidesc.read(sorted(os.path.join(folder, f) for f in os.listdir(folder)
                               if f.endswith(".api")))


def described_query(api, op):
    """The query of a described operation as the fake writes it: (key, type, required)."""
    if op.params is None:
        return []
    out = []
    for m in api.records[op.params].members:
        t = apidesc.resolve(api, m.type)[1]
        out.append((m.key, "text" if t in api.enums else QUERY_TYPES[t], m.presence == "required"))
    return out


def described_body(api, op):
    """The body members of a described operation as {key: required}, "raw" or None. A member
    that the request always carries (required, or null while unset) is required."""
    if op.body in (None, "raw"):
        return op.body
    rec = api.records[op.body]
    if rec.alias_of:
        rec = api.records[rec.alias_of]
    return {m.key: m.presence != "optional" for m in rec.members}


def fake_body(fop):
    if fop.raw:
        return "raw"
    if fop.body is None:
        return None
    return {p.name: p.required for p in fop.body}


class DescriptionTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.api = read_description()
        cls.fake = {op.name: op for op in operations.OPERATIONS}

    def test_same_operations(self):
        self.assertEqual(sorted(self.fake), sorted(self.api.ops))
        self.assertEqual(len(self.fake), len(operations.OPERATIONS), "an operation listed twice")

    def test_each_operation_matches(self):
        for name in sorted(set(self.fake) & set(self.api.ops)):
            op, fop = self.api.ops[name], self.fake[name]
            with self.subTest(name):
                self.assertEqual((fop.method, fop.path), (op.method, op.path))
                self.assertEqual([(p.name, p.type, p.required) for p in fop.query],
                                 described_query(self.api, op))
                self.assertEqual(fake_body(fop), described_body(self.api, op))

    def test_lines_of_each_form(self):
        # The lines of the table, one operation of each form, as the provider documents them.
        cases = {
            "query of every type": "GetServerMetrics GET /servers/{id}/metrics "
                                   "q=type!,start:time!,end:time!,step:int",
            "enumeration as text": "ListImages GET /images q=type,location,name,label_selector",
            "query of booleans": "DeleteServer DELETE /servers/{id} "
                                 "q=keep_backups:bool,delete_snapshots:bool",
            "required members": "ServerChangeType POST /servers/{id}/actions/change_type "
                                "b=server_type!,upgrade_disk!",
            "null while unset": "ChangeFloatingIpDnsPtr POST /floating_ips/{id}/actions/"
                                "change_dns_ptr b=dns_ptr!",
            "no query, no body": "ListLoadBalancerTypes GET /load_balancer_types",
            "no body": "ServerPoweron POST /servers/{id}/actions/poweron",
        }
        lines = {line.split()[0]: line for line in operations.table(self.api)}
        for what, line in cases.items():
            with self.subTest(what):
                self.assertEqual(lines[line.split()[0]], line)

    def test_a_difference_is_found(self):
        # The comparison itself: a table line that differs in each part is told apart.
        op = self.api.ops["AttachVolume"]
        cases = {
            "method": "AttachVolume PUT /volumes/{id}/actions/attach b=server!",
            "path": "AttachVolume POST /volumes/{id}/attach b=server!",
            "optional member": "AttachVolume POST /volumes/{id}/actions/attach b=server",
            "extra member": "AttachVolume POST /volumes/{id}/actions/attach b=server!,size",
            "raw body": "AttachVolume POST /volumes/{id}/actions/attach raw",
            "query": "AttachVolume POST /volumes/{id}/actions/attach q=page:int b=server!",
        }
        good = operations.Operation("AttachVolume POST /volumes/{id}/actions/attach b=server!")
        self.assertEqual(fake_body(good), described_body(self.api, op))
        for what, line in cases.items():
            with self.subTest(what):
                fop = operations.Operation(line)
                self.assertNotEqual(
                    ((fop.method, fop.path), [(p.name, p.type, p.required) for p in fop.query],
                     fake_body(fop)),
                    ((op.method, op.path), described_query(self.api, op),
                     described_body(self.api, op)))


if __name__ == "__main__":
    unittest.main()
