"""What hydroview reports: refusals of a file or a request, and warnings about
the data that still let it draw."""


class UserError(Exception):
    """A request that cannot be carried out as asked (a missing tool, a bad
    output path, nothing to draw). The command line prints it without a
    traceback."""


class FormatError(UserError, ValueError):
    """A file of a run that does not have the layout the program writes."""


class DataWarning(UserWarning):
    """Values that are drawn all the same but need saying: NaN or Inf cells, a
    cut whose time the run's records do not give."""
