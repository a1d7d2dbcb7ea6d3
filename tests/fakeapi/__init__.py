"""A fake of the provider's REST API for tests: a real HTTP server on 127.0.0.1 with state."""

from .server import FakeServer, main, start  # noqa: F401
