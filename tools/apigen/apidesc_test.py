"""Tests of the description checker: every broken description fails with its reason."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import apidesc  # noqa: E402
import apigen  # noqa: E402

GOOD = """
enum Status on off
alias Labels {text}
model Thing
  id      int
  labels  Labels
  status  Status     nullable
params ListThingsParams
  page   int   optional
  name   text  optional
body CreateThingJSONRequestBody
  labels  Labels  optional
  name    text
op ListThings GET /things params=ListThingsParams 200
  things  [Thing]
op CreateThing POST /things body=CreateThingJSONRequestBody 201
  thing  Thing
op DeleteThing DELETE /things/{id} 204
"""


def parse(text):
    return apidesc.parse([("test.api", text)])


class DescriptionTest(unittest.TestCase):
    def test_good_description(self):
        api = parse(GOOD)
        self.assertEqual(sorted(api.ops), ["CreateThing", "DeleteThing", "ListThings"])
        self.assertIsNone(api.ops["DeleteThing"].payload)
        self.assertEqual([m.key for m in api.records["ListThingsPayload"].members], ["things"])
        gen = apigen.Gen(api)
        names = [name for name, _, _ in gen.methods()]
        self.assertEqual(names, ["CreateThing", "CreateThingWithBody", "DeleteThing", "ListThings"])
        self.assertIn("struct Thing {", gen.types_h())

    def test_methods_in_byte_order(self):
        api = parse("""
op ListLoadBalancers GET /lbs 200
  x  int
op ListLoadBalancerTypes GET /lbts 200
  x  int
op ServerShutdown POST /s/{id}/shutdown 201
  x  int
op SetFirewallRules POST /f/{id}/rules body=raw 201
  x  int
""")
        names = [name for name, _, _ in apigen.Gen(api).methods()]
        self.assertEqual(names, ["ListLoadBalancerTypes", "ListLoadBalancers", "ServerShutdown",
                                 "SetFirewallRulesWithBody"])

    def test_broken_descriptions(self):
        cases = {
            "unknown type": ("model A\n  x  Nothing\n", "unknown type Nothing"),
            "unknown element type": ("model A\n  x  [Nothing]\n", "unknown type Nothing"),
            "duplicate record": ("model A\n  x  int\nmodel A\n  y  int\n", "duplicate name A"),
            "record named like an enum": ("enum A\nmodel A\n  x  int\n", "duplicate name A"),
            "duplicate member": ("model A\n  x  int\n  x  text\n", "duplicate member x"),
            "duplicate operation": ("op A GET /a 200\n  x  int\nop A GET /b 200\n  x  int\n",
                                    "duplicate operation A"),
            "payload clashes with a record": ("model APayload\n  x  int\nop A GET /a 200\n  x  int\n",
                                              "duplicate name APayload"),
            "model out of order": ("model A\n  b  int\n  a  int\n", "out of byte order"),
            "body out of order": ("body B\n  name  text\n  labels  text\n", "out of byte order"),
            "payload out of order": ("op A GET /a 200\n  z  int\n  a  int\n", "out of byte order"),
            "upper case sorts first": ("model A\n  a_b  int\n  a_B  int\n", "malformed member key"),
            "204 with a payload": ("op A DELETE /a/{id} 204\n  action  int\n",
                                   "status 204 and no payload"),
            "200 without a payload": ("op A GET /a 200\n", "has status 200 and no payload"),
            "path id that does not match": ("op A GET /a/{server_id} 200\n  x  int\n",
                                            "does not match {id}"),
            "two path ids": ("op A GET /a/{id}/b/{id} 200\n  x  int\n", "more than one {id}"),
            "path without a slash": ("op A GET a 200\n  x  int\n", "does not begin with /"),
            "unknown method": ("op A PATCH /a 200\n  x  int\n", "unknown method PATCH"),
            "unknown status": ("op A GET /a 301\n  x  int\n", "unsupported success status"),
            "no status": ("op A GET /a params=P\n", "ends without a status"),
            "GET with a body": ("body B\n  x  int\nop A GET /a body=B 200\n  x  int\n",
                                "takes no body"),
            "body that is no body record": ("model B\n  x  int\nop A POST /a body=B 201\n  x  int\n",
                                            "B is not a body record"),
            "params that is no parameter record": ("model P\n  x  int\nop A GET /a params=P 200\n  x  int\n",
                                                   "P is not a parameter record"),
            "list as a query member": ("params P\n  x  [int]  optional\n", "query member x"),
            "nullable query member": ("params P\n  x  int  nullable\n", "cannot be nullable"),
            "unknown presence": ("model A\n  x  int  sometimes\n", "unknown presence"),
            "member outside a record": ("  x  int\n", "outside a record"),
            "unknown declaration": ("record A\n", "unknown declaration"),
            "alias of a missing model": ("body B = Nothing\n", "must name a model"),
            "records that contain each other": ("model A\n  b  B\nmodel B\n  a  A\n",
                                                "contain each other"),
            "object as an element": ("model A\n  x  [object]\n", "cannot be an element type"),
            "payload as a member type": ("op A GET /a 200\n  x  int\nmodel M\n  p  APayload\n",
                                         "cannot be a member type"),
        }
        for name, (text, want) in cases.items():
            with self.subTest(name):
                with self.assertRaises(apidesc.DescError) as cm:
                    parse(text)
                self.assertIn(want, str(cm.exception))


if __name__ == "__main__":
    unittest.main()
