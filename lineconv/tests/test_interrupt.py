"""A long call can be stopped: a signal that arrives during the convolution
ends it with the handler's exception (KeyboardInterrupt for Ctrl-C)."""
import signal
import traceback

import numpy as np
import pytest

from support import F32, lic


@pytest.fixture
def alarm_raises_keyboard_interrupt():
    """SIGALRM handled as Ctrl-C is: by raising KeyboardInterrupt."""
    saved = signal.signal(signal.SIGALRM, signal.default_int_handler)
    try:
        yield
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, saved)


def test_a_signal_during_a_long_call_stops_it(alarm_raises_keyboard_interrupt):
    # About 1.6e9 streamline steps: seconds of work, interrupted after 50 ms.
    h, w, kernel_length = 4000, 1000, 401
    vectors = np.random.default_rng(0).normal(size=(h, w, 2)).astype(F32)
    texture = np.ones((w, h), F32)
    kernel = np.ones(kernel_length, F32)
    signal.setitimer(signal.ITIMER_REAL, 0.05)
    with pytest.raises(KeyboardInterrupt) as caught:
        lic(vectors, texture, kernel)
    # Raised inside the call, not by the handler running after it returned.
    frames = [frame.name for frame in traceback.extract_tb(caught.value.__traceback__)]
    assert "lineconv.line_integral_convolution" in frames
    # The module is usable again at once, with the usual result.
    small = np.ones((3, 4, 2), F32)
    assert (lic(small, np.ones((4, 3), F32), np.ones(5, F32)) == 5).all()
