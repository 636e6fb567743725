"""What each quantity of a run is: its symbol, its code units, and whether it
has a sign (drawn with a diverging map centred on 0) or not (a sequential map)
or, like ln rho, has one when its values take both signs (a perturbation about
a state of density 1).

Code units: lengths such that the box side is 2 pi, velocities in units of the
sound speed c_s, times in length / c_s; the density's unit is that of the
state the run started from."""
from typing import NamedTuple

SEQUENTIAL_MAP = "viridis"
DIVERGING_MAP = "RdBu_r"  # blue below 0, near-white at 0, red above
BAD_COLOUR = "magenta"  # NaN and Inf cells, a colour no map here uses


class Quantity(NamedTuple):
    symbol: str  # matplotlib mathtext
    unit: str  # mathtext, "" for none
    signed: object  # True, False, or None: signed when its values take both signs
    words: str

    @property
    def label(self):
        """Colour bar and axis label: the symbol and its unit."""
        return f"{self.symbol} [{self.unit}]" if self.unit else self.symbol

    def is_signed(self, low, high):
        """Whether values from `low` to `high` are drawn as signed."""
        return self.signed if self.signed is not None else low < 0 < high

    def colour_map(self, low=0.0, high=0.0):
        return DIVERGING_MAP if self.is_signed(low, high) else SEQUENTIAL_MAP


C_S, C_S2, CODE_TIME, CODE_LENGTH = r"$c_s$", r"$c_s^2$", "code time", "code length"

QUANTITIES = {
    "lnrho": Quantity(r"$\ln\rho$", "", None, "log density"),
    "lnrho_about_mean": Quantity(r"$\ln(\rho/\langle\rho\rangle)$", "", True, "log density about its mean"),
    "rho": Quantity(r"$\rho$", "code density", False, "density"),
    "uu": Quantity(r"$|\mathbf{u}|^2$", C_S2, False, "squared speed"),
    "uu_x": Quantity(r"$u_x$", C_S, True, "velocity"),
    "uu_y": Quantity(r"$u_y$", C_S, True, "velocity"),
    "uu_z": Quantity(r"$u_z$", C_S, True, "velocity"),
    "speed": Quantity(r"$|\mathbf{u}|$", C_S, False, "speed"),
    "t": Quantity(r"$t$", CODE_TIME, False, "simulated time"),
    "dt": Quantity(r"$\Delta t$", CODE_TIME, False, "time step"),
}

# The ln rho of a forced run, drawn about the mean density.
ABOUT_MEAN = "lnrho_about_mean"

# The three velocity components are one quantity: by default they share one
# colour range, so a component at rounding level shows as the near-zero it is.
VELOCITY = ("uu_x", "uu_y", "uu_z")


# Names of files named after a quantity where the program's own name would
# read as another one: uu_z.mp4 would be taken for u_z, not |u|^2 along z.
FILE_STEMS = {"uu": "squared_speed"}


def file_stem(field):
    return FILE_STEMS.get(field, field)


def scale_group(field, own_scale=False):
    """The quantities whose values together set the colour range of `field`."""
    return VELOCITY if field in VELOCITY and not own_scale else (field,)


def coordinate_label(axis):
    return f"${axis}$ [{CODE_LENGTH}]"
