"""What the end-to-end tests of the storage, catalog and action groups share beyond vyrtest:
their named times, describe lines, and a fake without the default catalog when a test seeds
its own."""

import vyrtest
from vyrtest import NOFILECOMP, FakeAPITestCase, cell, long_time, rfc3339  # noqa: F401


class Times(vyrtest.Times):
    """Ages that stay the same for the whole test: 3h, 2d, 45m and 1y."""

    def __init__(self):
        super().__init__()
        self.h3 = self.ago(hours=3, minutes=1)
        self.d2 = self.ago(days=2, hours=1)
        self.m45 = self.ago(minutes=45, seconds=10)
        self.y1 = self.ago(days=400)


def desc(width, *pairs):
    """Describe key lines ("key:" then the value) whose values start in column width + 1."""
    return "".join(("%s:" % k).ljust(width) + v + "\n" for k, v in pairs)


class KindTestCase(FakeAPITestCase):
    times = Times
    poll_interval = "10ms"
    catalog = True  # False: each test starts without the default catalog

    def setUp(self):
        super().setUp()
        if not self.catalog:
            self.fake.reset(catalog=False)

    def record(self, kind, ident):
        """The stored record of a kind by ID, or None."""
        for rec in self.fake.state().get(kind, []):
            if rec["id"] == ident:
                return rec
        return None
