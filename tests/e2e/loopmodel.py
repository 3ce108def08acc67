"""The test loops and what the program must make of them: tempo and loop length as the
loader defines them, the playback loop with muted slices, the export mix, and the
alignment of a captured stream against the expected loops."""

import math
import operator
import random
from dataclasses import dataclass
from typing import List, Optional, Sequence

FULL_SCALE_24 = 8388608.0

CANDIDATE_BEATS = (1, 2, 3, 4, 6, 8, 12, 16, 32, 64)
WEIGHTED_BEATS = (4, 8, 16)


def round_half_away(v: float) -> int:
    return int(math.floor(abs(v) + 0.5)) * (1 if v >= 0 else -1)


def whole_beat_tempo(length: int, rate: float) -> float:
    """The loader's first tempo stage: the best whole-beat fit between 60 and 200 BPM, or 0.
    The test loops are chosen so that this stage always finds a tempo."""
    if length <= 0 or rate <= 0:
        return 0.0
    duration = length / rate
    best_error, result = 1e9, 0.0
    for beats in CANDIDATE_BEATS:
        tempo = (beats / duration) * 60.0
        if not 60.0 <= tempo <= 200.0:
            continue
        nearest = float(round_half_away(tempo))
        error = abs(tempo - nearest) * (0.5 if beats in WEIGHTED_BEATS else 1.0)
        if error < best_error:
            best_error, result = error, nearest
    return result


def loop_length(length: int, rate: float, bpm: float) -> int:
    """Whole four-beat bars at the detected tempo, at least one, never longer than the file."""
    if bpm <= 0:
        return length
    bar = ((rate * 60.0) / bpm) * 4.0
    bars = max(1, round_half_away(length / bar))
    loop = round_half_away(bars * bar)
    return length if loop > length else loop


def slice_ranges(n: int, slices: int):
    """(start, end) of every slice of n samples; the last slice takes the remainder."""
    size = n // slices
    return [(i * size, n if i == slices - 1 else (i + 1) * size) for i in range(slices)]


def silence_slices(channels: List[List[float]], slices: int, muted: Sequence[int]) -> List[List[float]]:
    n = len(channels[0])
    out = [list(c) for c in channels]
    ranges = slice_ranges(n, slices)
    for i in muted:
        start, end = ranges[i]
        for c in out:
            c[start:end] = [0.0] * (end - start)
    return out


@dataclass
class Loop:
    """One generated source file: integer samples as written, floats as the program reads them."""
    name: str
    rate: int
    ints: List[List[int]]

    @property
    def channels(self) -> List[List[float]]:
        return [[v / FULL_SCALE_24 for v in c] for c in self.ints]

    @property
    def length(self) -> int:
        return len(self.ints[0])

    def playback_loop(self, slices: int = 1, muted: Sequence[int] = ()) -> List[List[float]]:
        """The loop the program plays: trimmed to whole bars, muted slices silent, no fades."""
        n = loop_length(self.length, self.rate, whole_beat_tempo(self.length, self.rate))
        return silence_slices([c[:n] for c in self.channels], slices, muted)


def make_loop(name: str, rate: int, length: int, num_channels: int, seed: int,
              hits_per_loop: int, amplitude: float) -> Loop:
    """Noise bursts, one per hit, decaying: clearly sliced material whose autocorrelation
    has one sharp peak, so the captured stream aligns without ambiguity."""
    rng = random.Random(seed)
    hit = length // hits_per_loop
    chans = []
    for _ in range(num_channels):
        chan = []
        for i in range(length):
            envelope = math.exp(-6.0 * (i % hit) / hit)
            value = amplitude * (0.25 + 0.75 * envelope) * (rng.random() * 2.0 - 1.0)
            chan.append(max(-8388608, min(8388607, int(round(value * FULL_SCALE_24)))))
        chans.append(chan)
    return Loop(name, rate, chans)


def export_mix(tracks: Sequence[Optional[Loop]], slices: Sequence[int],
               muted: Sequence[Sequence[int]]) -> List[List[float]]:
    """The export of the whole source files: every track from sample 0, unmuted slices
    only (grid over the whole source), unity gain, a mono file in both channels."""
    length = max((t.length for t in tracks if t is not None), default=0)
    mix = [[0.0] * length, [0.0] * length]
    for t, loop in enumerate(tracks):
        if loop is None:
            continue
        chans = silence_slices(loop.channels, slices[t], muted[t])
        for ch in range(2):
            src = chans[min(ch, len(chans) - 1)]
            out = mix[ch]
            for j, v in enumerate(src):
                out[j] += v
    return mix


def periodic(loop: Sequence[float], offset: int, start: int, count: int) -> List[float]:
    """count samples of a loop repeated forever, as heard from stream index start when it
    began at stream index offset (zero before that)."""
    n = len(loop)
    return [loop[(t - offset) % n] if t >= offset else 0.0 for t in range(start, start + count)]


def best_offset(stream: Sequence[float], loop: Sequence[float], first: int, last: int,
                window_start: int, window: int):
    """The start index in [first, last] at which the repeated loop correlates best with the
    stream over [window_start, window_start + window), which must lie after last:
    (offset, normalised correlation)."""
    if window_start < last:
        raise ValueError("the correlation window must start after the latest offset tried")
    n = len(loop)
    reps = window // n + 2
    extended = list(loop) * reps
    squares = [0.0]
    for v in extended:
        squares.append(squares[-1] + v * v)
    segment = stream[window_start:window_start + window]
    segment_energy = sum(map(operator.mul, segment, segment))
    best = (first, -2.0)
    for offset in range(first, last + 1):
        s = (window_start - offset) % n
        num = sum(map(operator.mul, segment, extended[s:s + window]))
        den = math.sqrt(segment_energy * (squares[s + window] - squares[s]))
        c = num / den if den > 0 else 0.0
        if c > best[1]:
            best = (offset, c)
    return best


def first_sound(stream: Sequence[float], threshold: float = 1e-7) -> int:
    for i, v in enumerate(stream):
        if abs(v) > threshold:
            return i
    return -1


def last_sound(stream: Sequence[float], threshold: float = 1e-7) -> int:
    for i in range(len(stream) - 1, -1, -1):
        if abs(stream[i]) > threshold:
            return i
    return -1
