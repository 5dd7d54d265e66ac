#!/usr/bin/env bash
# Tests tools/plot-spectrum: a picture from the program's own report, and
# clear errors that leave no file behind for bad input.
#
#   tests/plot_spectrum_test.sh path/to/spectrum path/to/plot-spectrum
set -uo pipefail

spectrum=$1
plot=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

check() {  # check DESCRIPTION COMMAND...
    local description=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $description"
    fi
}

nothing_left() {  # nothing_left FILE: neither FILE nor a partial picture beside it
    [ ! -e "$1" ] && [ -z "$(find "$(dirname "$1")" -maxdepth 1 -name '.plot-spectrum.*')" ]
}

"$spectrum" > "$work/report.txt"

# The program's own report, as SVG and as PNG.
"$plot" -o "$work/spectrum.svg" < "$work/report.txt" 2> "$work/stderr.txt"
check "SVG: exit status 0" [ $? -eq 0 ]
check "SVG: nothing on stderr" [ ! -s "$work/stderr.txt" ]
check "SVG: parses as XML" xmllint --noout "$work/spectrum.svg"
for label in "50 Hz, 1000.0001" "2500 Hz, 1999.9998" "2550 Hz, 2999.9988"; do
    check "SVG: peak label '$label'" grep -qF "$label" "$work/spectrum.svg"
done
check "SVG: no label for the leakage" [ "$(grep -c ' Hz, ' "$work/spectrum.svg")" -eq 3 ]
check "SVG: no partial file left" [ -z "$(find "$work" -name '.plot-spectrum.*')" ]

"$plot" -o "$work/spectrum.png" < "$work/report.txt"
check "PNG: exit status 0" [ $? -eq 0 ]
check "PNG: PNG signature" [ "$(head -c 8 "$work/spectrum.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ]

usage=$("$plot" -h)
check "-h: exit status 0" [ $? -eq 0 ]
check "-h: a usage line" [ "${usage%%:*}" = usage ]

# Bad inputs: name | input | what the message must say.
header=$(head -n 1 "$work/report.txt")
first=$(sed -n 2p "$work/report.txt")
bad_cases=(
    "empty input||empty input"
    "foreign header|No. Freq Power\n$first\n|line 1: not the header of the report of spectrum"
    "header only|$header\n|no data lines"
    "a word for a number|$header\n$first\n   1,   5,    zero,   0.0,   0.0\n|line 3: expected five comma-separated numbers"
    "four fields|$header\n$first\n   1,   5,    0.0001,   0.0\n|line 3: expected five comma-separated numbers"
    "six fields|$header\n   0,   0,    0.0,   0.0,   0.0,  1\n|line 2: expected five comma-separated numbers"
    "blank line|$header\n$first\n\n|line 3: expected five comma-separated numbers"
)
for bad_case in "${bad_cases[@]}"; do
    IFS='|' read -r name input message <<< "$bad_case"
    output="$work/bad.svg"
    printf "$input" | "$plot" -o "$output" 2> "$work/stderr.txt"
    status=$?
    check "$name: non-zero exit" [ "$status" -ne 0 ]
    check "$name: message '$message'" grep -qF "plot-spectrum: $message" "$work/stderr.txt"
    check "$name: no file left" nothing_left "$output"
done

# A failed run leaves an existing picture as it was: bad input, and a gnuplot
# that dies halfway through writing its picture.
echo "old picture" > "$work/keep.svg"
printf 'not a report\n' | "$plot" -o "$work/keep.svg" 2> /dev/null
check "bad input: existing output kept" [ "$(cat "$work/keep.svg")" = "old picture" ]

mkdir "$work/broken"
cat > "$work/broken/gnuplot" <<'FAKE'
#!/usr/bin/env bash
target=$(sed -n "s/^set output '\(.*\)'$/\1/p")
echo "<svg" > "$target"
echo "gnuplot: killed" >&2
exit 1
FAKE
chmod +x "$work/broken/gnuplot"
PATH="$work/broken:$PATH" "$plot" -o "$work/keep.svg" < "$work/report.txt" 2> "$work/stderr.txt"
status=$?
check "gnuplot fails: non-zero exit" [ "$status" -ne 0 ]
check "gnuplot fails: says so" grep -qF "plot-spectrum: gnuplot failed" "$work/stderr.txt"
check "gnuplot fails: existing output kept" [ "$(cat "$work/keep.svg")" = "old picture" ]
check "gnuplot fails: no partial file left" [ -z "$(find "$work" -name '.plot-spectrum.*')" ]

# No gnuplot on PATH: the message names the package to install.
mkdir "$work/bin"
ln -s "$(command -v bash)" "$work/bin/bash"
PATH="$work/bin" "$plot" -o "$work/none.svg" < "$work/report.txt" 2> "$work/stderr.txt"
status=$?
check "no gnuplot: non-zero exit" [ "$status" -ne 0 ]
check "no gnuplot: names gnuplot-nox" grep -qF "install the Debian package gnuplot-nox" "$work/stderr.txt"
check "no gnuplot: no file left" nothing_left "$work/none.svg"

echo "plot-spectrum: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
