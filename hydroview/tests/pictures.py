"""Reading back what a figure shows: its pixels inside the axes, in box coordinates."""
import numpy as np
from matplotlib.image import imread


def rendered(fig):
    """The drawn figure as an (H, W, 3) array of floats in [0, 1]."""
    fig.canvas.draw()
    return np.asarray(fig.canvas.buffer_rgba())[..., :3] / 255


def inside_axes(fig, ax, margin=3):
    """The pixels strictly inside the axes' frame (after the image has set its aspect)."""
    image = rendered(fig)
    box = ax.get_window_extent()
    height = image.shape[0]
    return image[int(height - box.y1) + margin:int(height - box.y0) - margin,
                 int(box.x0) + margin:int(box.x1) - margin]


def colour_at(fig, ax, x, y):
    """The colour drawn at data point (x, y) of the axes."""
    image = rendered(fig)
    column, row = ax.transData.transform((x, y))
    return image[image.shape[0] - int(round(row)), int(round(column))]


def png_pixels(path):
    image = imread(path)
    assert image.dtype == np.float32 and image.ndim == 3
    return image[..., :3]


def centre_pixel(path):
    image = png_pixels(path)
    return image[image.shape[0] // 2, image.shape[1] // 2]


def title_of(fig):
    """The title over a figure of a cut, its wrapped lines joined again by spaces."""
    return fig._suptitle.get_text().replace("\n", " ")
