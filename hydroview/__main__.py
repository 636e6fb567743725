"""python3 -m hydroview: the command line, as the `hydroview` command."""
import sys

from .cli import main

sys.exit(main())
