"""What spectrum computes and prints, written once for the Python tools and
tests.  The C++ program holds the same facts in src/synthesis.h and
src/report.h; the two are written apart on purpose, so that a mistake in
either shows as a difference between the program and its model.
"""

import os

# 1024 samples at 5120 Hz: 0.2 s, bins 5 Hz apart.  The rate is single
# precision in the program.
POINTS = 1024
SAMPLE_RATE = 5120.0
BINS = POINTS // 2  # the report's lines: bins 0 to 511

# (frequency in Hz, peak amplitude), added in this order.  Each is a whole
# number of cycles over the 1024 samples, so it lands on one bin: 10, 500, 510.
TONES = ((50.0, 1000.0), (2500.0, 2000.0), (2550.0, 3000.0))

# 2*pi for the synthesis, to fifteen digits: four units in the last place
# above the double nearest 2*pi.
TWO_PI = 6.28318530717959
# pi for the transform's twiddles: 3.14159, held in single precision.
TRANSFORM_PI = 3.14159

# The header line, whose spacing does not line up with the fields, and the
# format of each bin's line: number, frequency, amplitude, real, imaginary.
HEADER = "No. Freq      Power           Real            Image  \n"
LINE_FORMAT = "%4d,%4d,%10.4f,%15.4f,%15.4f\n"

# The report's SHA-256, in sha256sum's format, for the report with LF ends.
REPORT_SHA256_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "report.sha256")


def report_sha256():
    """The SHA-256 of the program's report, as report.sha256 gives it."""
    with open(REPORT_SHA256_FILE, encoding="ascii") as file:
        return file.read(200).split()[0]
