"""Reading and writing the WAV files of the end-to-end tests, with the standard library only.

Python's own wave module reads neither float samples nor WAVE_FORMAT_EXTENSIBLE headers,
both of which the files under test use, so the RIFF chunks are parsed here.
"""

import struct
from dataclasses import dataclass, field
from typing import List

WAVE_FORMAT_PCM = 1
WAVE_FORMAT_IEEE_FLOAT = 3
WAVE_FORMAT_EXTENSIBLE = 0xFFFE


@dataclass
class Wav:
    sample_rate: int
    bits: int
    format_tag: int  # PCM or IEEE float, after resolving an extensible header
    channels: List[List[float]] = field(default_factory=list)  # samples as floats, -1..1

    @property
    def num_channels(self) -> int:
        return len(self.channels)

    @property
    def num_frames(self) -> int:
        return len(self.channels[0]) if self.channels else 0


def read(path: str) -> Wav:
    with open(path, "rb") as f:
        data = f.read()

    if len(data) < 12 or data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(f"{path}: not a RIFF WAVE file")

    fmt = None
    samples = None
    pos = 12

    while pos + 8 <= len(data):
        chunk_id = data[pos:pos + 4]
        size = struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]

        if chunk_id == b"fmt ":
            fmt = body
        elif chunk_id == b"data":
            samples = body

        pos += 8 + size + (size & 1)

    if fmt is None or samples is None:
        raise ValueError(f"{path}: missing fmt or data chunk")

    tag, num_channels, rate, _, block_align, bits = struct.unpack_from("<HHIIHH", fmt, 0)

    if tag == WAVE_FORMAT_EXTENSIBLE:
        # The sub-format GUID starts with the plain format tag.
        tag = struct.unpack_from("<H", fmt, 24)[0]

    bytes_per_sample = bits // 8
    if block_align != bytes_per_sample * num_channels:
        raise ValueError(f"{path}: unexpected block alignment {block_align}")

    num_frames = len(samples) // block_align
    values: List[float]

    if tag == WAVE_FORMAT_IEEE_FLOAT and bits == 32:
        values = list(struct.unpack_from(f"<{num_frames * num_channels}f", samples, 0))
    elif tag == WAVE_FORMAT_PCM and bits == 16:
        values = [v / 32768.0 for v in struct.unpack_from(f"<{num_frames * num_channels}h", samples, 0)]
    elif tag == WAVE_FORMAT_PCM and bits == 32:
        values = [v / 2147483648.0 for v in struct.unpack_from(f"<{num_frames * num_channels}i", samples, 0)]
    elif tag == WAVE_FORMAT_PCM and bits == 24:
        count = num_frames * num_channels
        raw = samples[:count * 3]
        # Widen each 3-byte sample to 4 bytes (low byte zero), then read as int32 and shift back.
        widened = bytearray(count * 4)
        widened[1::4] = raw[0::3]
        widened[2::4] = raw[1::3]
        widened[3::4] = raw[2::3]
        values = [(v >> 8) / 8388608.0 for v in struct.unpack(f"<{count}i", bytes(widened))]
    else:
        raise ValueError(f"{path}: unsupported format tag {tag} with {bits} bits")

    channels = [values[c::num_channels] for c in range(num_channels)]
    return Wav(sample_rate=rate, bits=bits, format_tag=tag, channels=channels)


def write_pcm24(path: str, sample_rate: int, channels: List[List[int]]) -> None:
    """Writes integer samples (-8388608..8388607) as a plain 24-bit PCM WAV file."""
    num_channels = len(channels)
    num_frames = len(channels[0])
    frames = bytearray(num_frames * num_channels * 3)

    for c, chan in enumerate(channels):
        packed = struct.pack(f"<{num_frames}i", *chan)
        for b in range(3):
            frames[c * 3 + b::num_channels * 3] = packed[b::4]

    header = struct.pack("<4sI4s4sIHHIIHH4sI",
                         b"RIFF", 36 + len(frames), b"WAVE",
                         b"fmt ", 16, WAVE_FORMAT_PCM, num_channels, sample_rate,
                         sample_rate * num_channels * 3, num_channels * 3, 24,
                         b"data", len(frames))

    with open(path, "wb") as f:
        f.write(header)
        f.write(frames)
