"""Colour ranges: one per quantity over every cut drawn together, symmetric
about 0 for signed quantities, and "uniform" when the values differ by no more
than rounding."""
import math
from typing import NamedTuple

import numpy as np
from matplotlib import colormaps
from matplotlib.colors import ListedColormap, Normalize

from .quantities import BAD_COLOUR, QUANTITIES

# Values within this many float32 ulps of each other are one value.
UNIFORM_ULPS = 4


class Scale(NamedTuple):
    low: float
    high: float
    colour_map: str
    uniform: object = None  # the one value of a uniform quantity; NaN when nothing is finite

    def norm(self):
        return Normalize(vmin=self.low, vmax=self.high)

    def cmap(self):
        """The colour map, a single colour for a uniform quantity; non-finite
        cells in the bad colour."""
        base = colormaps[self.colour_map]
        if self.uniform is not None and math.isfinite(self.uniform):
            base = ListedColormap([base(self.norm()(self.uniform))])
        return base.with_extremes(bad=BAD_COLOUR)


def finite_range(arrays):
    """(min, max) of the finite values of all `arrays`, None if there are none."""
    ranges = [(a[np.isfinite(a)].min(), a[np.isfinite(a)].max()) for a in arrays if np.isfinite(a).any()]
    if not ranges:
        return None
    return float(min(r[0] for r in ranges)), float(max(r[1] for r in ranges))


def within_rounding(low, high):
    """True when low and high differ by no more than a few float32 ulps."""
    magnitude = np.float32(max(abs(low), abs(high)))
    return high - low <= UNIFORM_ULPS * float(np.spacing(magnitude))


def colour_scale(field, arrays):
    """The colour range of `field` over `arrays` (every cut it is drawn in, and
    the quantities that share its range)."""
    quantity = QUANTITIES[field]
    found = finite_range(arrays)
    if found is None:
        return Scale(0.0, 1.0, quantity.colour_map(), uniform=math.nan)
    low, high = found
    uniform = (low + high) / 2 if within_rounding(low, high) else None
    colour_map = quantity.colour_map(low, high)
    if quantity.is_signed(low, high):
        # Symmetric about 0, so the centre colour is 0 and a colour means the
        # same magnitude on both sides.
        reach = max(abs(low), abs(high)) or 1.0
        return Scale(-reach, reach, colour_map, uniform)
    if uniform is not None:
        return Scale(uniform - 1.0, uniform + 1.0, colour_map, uniform)
    return Scale(low, high, colour_map)


def uniform_value(data):
    """The one value of `data` when its finite values are all within rounding
    of each other (and there is at least one), else None."""
    found = finite_range([data])
    if found is None or not within_rounding(*found):
        return None
    return (found[0] + found[1]) / 2


def format_value(value):
    """A value as a scientist reads it: float32's seven significant digits at most."""
    return f"{value:.7g}"
