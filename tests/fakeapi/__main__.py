"""Runs the fake: python3 -m fakeapi [options], or python3 path/to/tests/fakeapi [options]."""

import os
import sys

if __package__ in (None, ""):
    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    from fakeapi.server import main
else:
    from .server import main

sys.exit(main())
