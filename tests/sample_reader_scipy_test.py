#!/usr/bin/env python3
"""The reader's samples against scipy.io.wavfile's and numpy.loadtxt's.

  sample_reader_scipy_test.py SAMPLE_DUMP [SAMPLE_DUMP...]

Files that Python's wave module (PCM of 8, 16, 24 and 32 bits, one to three
channels), scipy.io.wavfile (IEEE float of 32 and 64 bits) and numpy.savetxt
write, with the extremes of each depth, are read by sample-dump channel by
channel; each value must be the same double as scipy's integer scaled to full
scale 1.0 (v / 2^(bits - 1); 8 bits (v - 128) / 128) or scipy's float, and
numpy.loadtxt's number.  The text is read under a locale whose decimal point is
a comma, and from standard input.  Each SAMPLE_DUMP given (the reader built
with std::from_chars, and with strtod) is checked alike.
"""

import os
import sys
import tempfile
import wave

import numpy
import scipy.io.wavfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import check  # noqa: E402


def dump(dumper, path, channel, env=None, stdin=None):
    done = harness.run([dumper, path, str(channel)], case=f"{dumper} {path} {channel}",
                       capture_output=True, env=env, stdin=stdin)
    if not check(done.returncode == 0, f"{dumper} {path} channel {channel}: ended with {done.returncode}: "
                                       f"{harness.shown(done.stderr)}"):
        return None
    return numpy.array([int(word, 16) for word in done.stdout.split()], dtype=numpy.uint64).view(numpy.float64)


def compare(dumper, name, actual, expected):
    if actual is None:
        return
    same = actual.shape == expected.shape and actual.tobytes() == expected.astype(numpy.float64).tobytes()
    bad = [i for i in range(min(len(actual), len(expected))) if actual[i] != expected[i]][:5]
    check(same, f"{dumper}: {name}: {len(actual)} samples, {len(expected)} expected; first differences at {bad}")


def pcm_files(directory, rng):
    """(path, channels, bits) of PCM files written by the wave module."""
    made = []
    for bits, channels in ((8, 1), (16, 2), (24, 3), (32, 1), (16, 1)):
        width = bits // 8
        frames = 1000 * channels
        if bits == 8:
            values = rng.integers(0, 256, frames)
            values[:2] = (0, 255)
        else:
            low, high = -(1 << (bits - 1)), (1 << (bits - 1)) - 1
            values = rng.integers(low, high + 1, frames, dtype=numpy.int64)
            values[:4] = (low, high, -1, 0)
        data = b"".join(int(v).to_bytes(width, "little", signed=bits > 8) for v in values)
        path = os.path.join(directory, f"pcm{bits}_{channels}.wav")
        with wave.open(path, "wb") as out:
            out.setnchannels(channels)
            out.setsampwidth(width)
            out.setframerate(8000)
            out.writeframes(data)
        made.append((path, channels, bits))
    return made


def check_dumper(dumper, rng):
    with tempfile.TemporaryDirectory() as directory:
        for path, channels, bits in pcm_files(directory, rng):
            rate, data = scipy.io.wavfile.read(path)
            data = data.reshape(len(data), -1)
            if bits == 8:
                scaled = (data.astype(numpy.float64) - 128.0) / 128.0
            else:
                # scipy gives 24-bit samples in the top bytes of an int32.
                scaled = data.astype(numpy.float64) / float(1 << (data.dtype.itemsize * 8 - 1))
            for channel in range(1, channels + 1):
                compare(dumper, f"{os.path.basename(path)} channel {channel}", dump(dumper, path, channel),
                        scaled[:, channel - 1])

        for dtype in (numpy.float32, numpy.float64):
            values = rng.standard_normal((700, 2)).astype(dtype)
            values[0] = (numpy.finfo(dtype).max, numpy.finfo(dtype).tiny / 4)
            path = os.path.join(directory, f"float{numpy.dtype(dtype).itemsize * 8}.wav")
            scipy.io.wavfile.write(path, 11025, values)
            _, data = scipy.io.wavfile.read(path)
            for channel in (1, 2):
                compare(dumper, f"{os.path.basename(path)} channel {channel}", dump(dumper, path, channel),
                        data[:, channel - 1].astype(numpy.float64))

        text = os.path.join(directory, "samples.txt")
        values = rng.standard_normal(3000) * 10.0 ** rng.integers(-300, 300, 3000)
        numpy.savetxt(text, values, header="samples, as numpy writes them")
        expected = numpy.loadtxt(text)
        compare(dumper, "samples.txt", dump(dumper, text, 1), expected)
        # A locale with a decimal comma, made here, and the text on standard input.
        locales = os.path.join(directory, "locales")
        os.mkdir(locales)
        made = harness.run(["localedef", "-i", "de_DE", "-f", "UTF-8", os.path.join(locales, "de_DE.UTF-8")],
                           capture_output=True)
        if check(os.path.isdir(os.path.join(locales, "de_DE.UTF-8")),
                 f"cannot make de_DE.UTF-8 with localedef (Debian package locales): {harness.shown(made.stderr)}"):
            env = {**os.environ, "LOCPATH": locales, "LC_ALL": "de_DE.UTF-8"}
            with open(text, "rb") as stdin:
                compare(dumper, "samples.txt on standard input under de_DE",
                        dump(dumper, "-", 1, env=env, stdin=stdin), expected)


def main():
    for dumper in sys.argv[1:]:
        check_dumper(dumper, numpy.random.default_rng(5))
    return harness.verdict("the reader's samples against scipy's and numpy's")


if __name__ == "__main__":
    sys.exit(main())
