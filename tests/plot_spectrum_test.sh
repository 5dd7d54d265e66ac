#!/usr/bin/env bash
# Tests tools/plot-spectrum: pictures from the program's own report, paths
# that reach gnuplot only as data, and one clear message, with nothing left
# behind, for each input or argument that is not right.
#
#   tests/plot_spectrum_test.sh path/to/spectrum path/to/plot-spectrum [docs/spectrum.svg]
set -uo pipefail

absolute() {
    echo "$(cd "$(dirname -- "$1")" && pwd)/$(basename -- "$1")"
}
spectrum=$(absolute "$1")
plot=$(absolute "$2")
figure=${3:+$(absolute "$3")}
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

one_message() {  # one_message FILE MESSAGE: the only line of the tool's own is MESSAGE
    [ "$(grep -c '^plot-spectrum: ' "$1")" -eq 1 ] && grep -qF "plot-spectrum: $2" "$1"
}

"$spectrum" > "$work/report.txt"
header=$(head -n 1 "$work/report.txt")

# The program's own report, as SVG and as PNG.
"$plot" -o "$work/spectrum.svg" < "$work/report.txt" 2> "$work/stderr.txt"
check "SVG: exit status 0" [ $? -eq 0 ]
check "SVG: nothing on stderr" [ ! -s "$work/stderr.txt" ]
check "SVG: parses as XML" xmllint --noout "$work/spectrum.svg"
for label in "50 Hz, 1000.0001" "2500 Hz, 1999.9998" "2550 Hz, 2999.9988"; do
    check "SVG: peak label '$label'" grep -qF "$label" "$work/spectrum.svg"
done
check "SVG: no label for the floor" [ "$(grep -c ' Hz, [0-9]' "$work/spectrum.svg")" -eq 3 ]
check "SVG: no partial file left" [ -z "$(find "$work" -name '.plot-spectrum.*')" ]
check "SVG: no temporary path inside" bash -c "! grep -q '/tmp\\|plot-spectrum\\.' '$work/spectrum.svg'"
"$plot" -o "$work/again.svg" < "$work/report.txt"
check "SVG: the same bytes from a second run" cmp -s "$work/spectrum.svg" "$work/again.svg"

"$plot" -o "$work/spectrum.PNG" < "$work/report.txt"
check "PNG: exit status 0" [ $? -eq 0 ]
check "PNG: PNG signature" [ "$(head -c 8 "$work/spectrum.PNG" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ]

# The figure in the repository is what the tool draws from the program now,
# where this gnuplot is the one that drew it.
if [ -n "$figure" ]; then
    drawn_by=$(grep -o 'Produced by GNUPLOT [^>]*' "$figure" | head -n 1)
    if [ "$drawn_by" = "$(grep -o 'Produced by GNUPLOT [^>]*' "$work/spectrum.svg" | head -n 1)" ]; then
        check "docs figure: remade byte for byte" cmp -s "$figure" "$work/spectrum.svg"
    else
        echo "skipped: the docs figure was drawn by another gnuplot (${drawn_by:-unknown})"
    fi
fi

# Other forms of the same report that are accepted: the same picture.
accepted_cases=(
    "CR LF line ends|sed 's/\$/\\r/'"
    "header without its trailing spaces|sed '1s/ *\$//'"
    "a trailing blank line|{ cat; echo; }"
)
for accepted_case in "${accepted_cases[@]}"; do
    IFS='|' read -r name filter <<< "$accepted_case"
    eval "$filter" < "$work/report.txt" | "$plot" -o "$work/variant.svg" 2> "$work/stderr.txt"
    check "$name: exit status 0" [ $? -eq 0 ]
    check "$name: the same picture" cmp -s "$work/spectrum.svg" "$work/variant.svg"
done

usage=$("$plot" -h)
check "-h: exit status 0" [ $? -eq 0 ]
check "-h: a usage line" [ "${usage%%:*}" = usage ]

# A path with quotes, spaces and semicolons is a path, not gnuplot code.
odd_dir="$work/a'; system('touch PWNED'); print '"
mkdir "$odd_dir"
odd_file="$odd_dir/x y;'z\".svg"
(cd "$work" && "$plot" -o "$odd_file" < "$work/report.txt" 2> "$work/stderr.txt")
check "odd path: exit status 0" [ $? -eq 0 ]
check "odd path: picture written there" cmp -s "$work/spectrum.svg" "$odd_file"
check "odd path: no code run" [ ! -e "$work/PWNED" ]

# Inputs that are not the report: name @ shell command that prints it @ message.
first=$(sed -n 2p "$work/report.txt")
third=$(sed -n 4p "$work/report.txt")
export work header first third
bad_inputs=(
    "empty input@true@empty input; expected the report of spectrum"
    "foreign header@printf 'No. Freq Power\\n%s\\n' \"\$first\"@line 1: expected the header of the report of spectrum"
    "header only@printf '%s\\n' \"\$header\"@the input ends after the header; expected bins 0 to 511"
    "the first 100 lines@head -n 100 \"\$work/report.txt\"@the input ends after bin 98 (line 100); expected bins up to 511"
    "the report twice@cat \"\$work/report.txt\" \"\$work/report.txt\"@line 514: expected the end of the report after bin 511"
    "the data reversed@{ head -n 1 \"\$work/report.txt\"; tail -n +2 \"\$work/report.txt\" | tac; }@line 2: expected bin 0, found bin 511"
    "a million lines@{ cat \"\$work/report.txt\"; yes \"\$third\" | head -n 1000000; }@line 514: expected the end of the report after bin 511"
    "endless input@yes@line 1: expected the header of the report of spectrum"
    "endless binary zeros@cat /dev/zero@line 1: expected the header of the report of spectrum"
    "a word for a number@printf '%s\\n   0,   0,    zero,   0.0000,   0.0000\\n' \"\$header\"@line 2: expected bin 0 as five comma-separated numbers"
    "four fields@printf '%s\\n   0,   0,    0.0000,         0.0000\\n' \"\$header\"@line 2: expected bin 0 as five comma-separated numbers"
    "a blank line inside@printf '%s\\n%s\\n\\n' \"\$header\" \"\$first\"@line 3: expected bin 1 as five comma-separated numbers"
    "a wrong frequency@printf '%s\\n   0,   5,    0.0000,         0.0000,         0.0000\\n' \"\$header\"@line 2: expected frequency 0 for bin 0, found 5"
    "an amplitude that disagrees@sed '12s/1000.0001/1000.0101/' \"\$work/report.txt\"@line 12: amplitude 1000.0101 disagrees with Real and Image, which give 1000.0001"
)
for bad_input in "${bad_inputs[@]}"; do
    IFS='@' read -r name command message <<< "$bad_input"
    output="$work/bad.svg"
    # A generous guard: an input that is read to its end would never end here.
    timeout 60 bash -c "$command" 2> /dev/null | timeout 60 "$plot" -o "$output" 2> "$work/stderr.txt"
    status=${PIPESTATUS[1]}
    check "$name: exit status 1" [ "$status" -eq 1 ]
    check "$name: one message, '$message'" one_message "$work/stderr.txt" "$message"
    check "$name: no file left" nothing_left "$output"
done

# Arguments that cannot name a picture: name | -o value | message; exit 2.
mkdir "$work/pictures"
bad_outputs=(
    "a directory|$work/pictures|'$work/pictures' is a directory"
    "a directory with a slash|$work/pictures/|'$work/pictures/' is a directory"
    "an empty name||-o needs a file name, not an empty one"
    "PDF|$work/pictures/x.pdf|'$work/pictures/x.pdf': name the picture .svg or .png"
    "no extension|$work/pictures/x|'$work/pictures/x': name the picture .svg or .png"
)
for bad_output in "${bad_outputs[@]}"; do
    IFS='|' read -r name value message <<< "$bad_output"
    "$plot" -o "$value" < "$work/report.txt" 2> "$work/stderr.txt"
    check "$name: exit status 2" [ $? -eq 2 ]
    check "$name: one message, '$message'" one_message "$work/stderr.txt" "$message"
    check "$name: nothing written" [ -z "$(ls -A "$work/pictures")" ]
done

# A terminal as standard input: say what is expected instead of waiting.
if command -v script > /dev/null; then
    script -qec "'$plot' -o '$work/tty.svg'" /dev/null < /dev/null > "$work/stderr.txt" 2>&1
    check "terminal input: exit status 2" [ $? -eq 2 ]
    check "terminal input: says to pipe the report in" grep -qF "pipe the report in" "$work/stderr.txt"
else
    echo "skipped: the terminal case needs script (Debian package bsdutils)"
fi

# A failed run leaves an existing picture as it was: bad input, and a gnuplot
# that dies halfway through writing its picture.
echo "old picture" > "$work/keep.svg"
printf 'not a report\n' | "$plot" -o "$work/keep.svg" 2> /dev/null
check "bad input: existing output kept" [ "$(cat "$work/keep.svg")" = "old picture" ]

mkdir "$work/broken"
cat > "$work/broken/gnuplot" <<'FAKE'
#!/usr/bin/env bash
# gnuplot -c SCRIPT TERMINAL OUTPUT ...
echo "<svg" > "$4"
echo "gnuplot: killed" >&2
exit 1
FAKE
chmod +x "$work/broken/gnuplot"
PATH="$work/broken:$PATH" "$plot" -o "$work/keep.svg" < "$work/report.txt" 2> "$work/stderr.txt"
status=$?
check "gnuplot fails: exit status 1" [ "$status" -eq 1 ]
check "gnuplot fails: says so" grep -qF "plot-spectrum: gnuplot failed" "$work/stderr.txt"
check "gnuplot fails: existing output kept" [ "$(cat "$work/keep.svg")" = "old picture" ]
check "gnuplot fails: no partial file left" [ -z "$(find "$work" -name '.plot-spectrum.*')" ]

# No gnuplot on PATH: the message names the package to install.
mkdir "$work/bin"
for tool in bash dirname; do
    ln -s "$(command -v "$tool")" "$work/bin/$tool"
done
PATH="$work/bin" "$plot" -o "$work/none.svg" < "$work/report.txt" 2> "$work/stderr.txt"
status=$?
check "no gnuplot: exit status 1" [ "$status" -eq 1 ]
check "no gnuplot: names gnuplot-nox" one_message "$work/stderr.txt" "gnuplot not found; install the Debian package gnuplot-nox"
check "no gnuplot: no file left" nothing_left "$work/none.svg"

echo "plot-spectrum: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
