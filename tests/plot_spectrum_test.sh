#!/usr/bin/env bash
# Tests tools/plot-spectrum: pictures from the program's own report and from
# consistent edits of it, under any locale; paths that reach gnuplot neither
# as code nor as a pipe; the committed figure against what the tool draws
# now, on any gnuplot; and one message of the tool's own, with nothing left
# behind, for each input, argument or environment that is not right.
#
#   tests/plot_spectrum_test.sh path/to/spectrum path/to/plot-spectrum [docs/spectrum.svg]
#
# Everything it writes is inside its own temporary directory.
set -uo pipefail
export LC_ALL=C

if ! work=$(mktemp -d 2> /dev/null) || [ ! -d "$work" ]; then
    echo "plot_spectrum_test: cannot make a temporary directory in '${TMPDIR:-/tmp}'" >&2
    exit 1
fi
[[ $work == /* ]] || work=$PWD/$work
trap 'rm -rf -- "$work"' EXIT

absolute() {
    local dir
    dir=$(cd -- "$(dirname -- "$1")" && pwd) || exit 1
    printf '%s/%s\n' "$dir" "$(basename -- "$1")"
}
self=$(absolute "${BASH_SOURCE[0]}")
spectrum=$(absolute "$1")
plot=$(absolute "$2")
figure=${3:+$(absolute "$3")}
# The tool's own temporary directories, to see that it leaves none behind.
export TMPDIR=$work/tmp
mkdir "$TMPDIR"
passed=0
failed=0

check() { # check DESCRIPTION COMMAND...
    local description=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $description"
    fi
}

nothing_left() { # nothing_left FILE: neither FILE nor a partial picture beside it
    local dir=.
    [[ $1 == */* ]] && dir=${1%/*}
    [ ! -e "$1" ] && [ -z "$(find "$dir/" -maxdepth 1 -name '.plot-spectrum.*' 2> /dev/null)" ]
}

one_message() { # one_message FILE MESSAGE: FILE is one line, the tool's, holding MESSAGE
    [ "$(wc -l < "$1")" -eq 1 ] && grep -q '^plot-spectrum: ' "$1" && grep -qF -- "$2" "$1"
}

absent() { # absent FILE TEXT: FILE does not hold TEXT
    ! grep -qF -- "$2" "$1"
}

refused() { # refused COMMAND...: COMMAND fails
    ! "$@"
}

sha256() { # sha256 FILE: its SHA-256 in hex
    local sum
    sum=$(sha256sum < "$1")
    echo "${sum%% *}"
}

"$spectrum" > "$work/report.txt"
header=$(head -n 1 "$work/report.txt")

# Texts of an SVG, one a line as "x y anchor text", from gnuplot's
# <g transform="translate(x,y)" ... text-anchor="..."><text>...</text>.
svg_texts() {
    awk '
        /<g transform="translate\(/ {
            position = $0
            sub(/.*translate\(/, "", position)
            sub(/\).*/, "", position)
            split(position, xy, ",")
            anchor = $0
            sub(/.*text-anchor="/, "", anchor)
            sub(/".*/, "", anchor)
        }
        /<text>/ {
            text = $0
            gsub(/<[^>]*>/, "", text)
            gsub(/^[ \t]+|[ \t]+$/, "", text)
            print xy[1], xy[2], anchor, text
        }' "$1"
}

# Each peak label ("... Hz, ...") lies below the key of the upper panel,
# within the picture, clear of every other label and of every line of a bin
# (the upper panel's blue vertical strokes).  A character is taken as at most
# 0.64 of the font size wide, DejaVu Sans' widest digit.
labels_clear() { # labels_clear SVG
    { svg_texts "$1" | sed 's/^/text /'; awk '
        /<path stroke=.rgb\(  0, 114, 178\)/ { path = 1; d = "" }
        path { d = d " " $0 }
        path && /\/>/ {
            path = 0
            while (match(d, /M[0-9.]+,[0-9.]+ L[0-9.]+,[0-9.]+/)) {
                segment = substr(d, RSTART + 1, RLENGTH - 1)
                d = substr(d, RSTART + RLENGTH)
                gsub(/[,L]/, " ", segment)
                split(segment, p, " ")
                if (p[1] == p[3]) print "line", p[1], (p[2] < p[4] ? p[2] : p[4])
            }
        }' "$1"; } | awk -v width=880 -v font=17 '
        $1 == "line" { lines++; line_x[lines] = $2; line_top[lines] = $3; next }
        $5 " " $6 == "amplitude of" { key_y = $3 }
        $0 ~ / Hz, [0-9]/ && $0 !~ /samples/ {
            n++
            text = $0
            sub(/^[^ ]+ [^ ]+ [^ ]+ [^ ]+ /, "", text)
            w = length(text) * 0.64 * font
            x0[n] = $4 == "end" ? $2 - w : ($4 == "middle" ? $2 - w / 2 : $2)
            x1[n] = x0[n] + w
            y[n] = $3
        }
        END {
            if (!key_y || !n || !lines) { print "no key, labels or lines"; exit 1 }
            for (i = 1; i <= n; i++) {
                if (y[i] - font < key_y + 4) { print "label " i " reaches the key"; exit 1 }
                if (x0[i] < 0 || x1[i] > width) { print "label " i " leaves the picture"; exit 1 }
                for (j = 1; j < i; j++)
                    if (x0[i] < x1[j] && x0[j] < x1[i] && y[i] - font < y[j] + 4 && y[j] - font < y[i] + 4) {
                        print "labels " j " and " i " overlap"; exit 1
                    }
                for (j = 1; j <= lines; j++)
                    if (line_x[j] >= x0[i] && line_x[j] <= x1[i] && line_top[j] < y[i] + 4) {
                        print "label " i " crosses the line at x = " line_x[j]; exit 1
                    }
            }
        }'
}

# What the figure says it is: a title, fonts that end in a generic family,
# text at least 15 px at 880 px wide (digits 11 px tall), and a record of
# the tool and the report that it was drawn from.
readable() { # readable SVG
    awk '
        !w && match($0, /width="[0-9.]+"/) { w = substr($0, RSTART + 7, RLENGTH - 8) }
        { while (match($0, /font-size="[0-9.]+"/)) {
              size = substr($0, RSTART + 11, RLENGTH - 12)
              if (size * 880 / w < 15) { print "font-size " size; bad = 1 }
              $0 = substr($0, RSTART + RLENGTH) } }
        END { exit bad || !w }' "$1" &&
        ! grep -o 'font-family="[^"]*"' "$1" | grep -qv 'sans-serif"$'
}
recorded() { # recorded SVG WHAT: the SHA-256 that the SVG records for WHAT
    grep -o "$2, SHA-256 [0-9a-f]\{64\}" "$1" | head -n 1 | sed 's/.* //'
}

# The program's own report, as SVG and as PNG.
"$plot" -o "$work/spectrum.svg" < "$work/report.txt" 2> "$work/stderr.txt"
check "SVG: exit status 0" [ $? -eq 0 ]
check "SVG: nothing on stderr" [ ! -s "$work/stderr.txt" ]
check "SVG: parses as XML" xmllint --noout "$work/spectrum.svg"
for label in "50 Hz, 1000.0001" "2500 Hz, 1999.9998" "2550 Hz, 2999.9988"; do
    check "SVG: peak label '$label'" grep -qF ">$label<" "$work/spectrum.svg"
done
check "SVG: no label for the floor" [ "$(grep -c '>[0-9]* Hz, [0-9]' "$work/spectrum.svg")" -eq 3 ]
check "SVG: labels clear of the key, of each other and of the lines" labels_clear "$work/spectrum.svg"
check "SVG: a title that says what it shows" \
    grep -qF '<title>Amplitude against frequency of the report of spectrum, linear and in dB</title>' "$work/spectrum.svg"
check "SVG: one title" [ "$(grep -c '<title>' "$work/spectrum.svg")" -eq 1 ]
check "SVG: readable at 880 px, fonts ending in sans-serif" readable "$work/spectrum.svg"
check "SVG: records the tool's SHA-256" [ "$(recorded "$work/spectrum.svg" plot-spectrum)" = "$(sha256 "$plot")" ]
check "SVG: records the report's SHA-256" \
    [ "$(recorded "$work/spectrum.svg" "a report of spectrum")" = "$(sha256 "$work/report.txt")" ]
zero_bins=$(awk -F, 'NR > 1 && $3 + 0 == 0' "$work/report.txt" | wc -l)
check "SVG: the key counts the $zero_bins bins printed as 0.0000" \
    grep -qF ">$zero_bins bins printed as 0.0000: at most 0.00005, drawn at that bound (-155.6 dB)<" "$work/spectrum.svg"
check "SVG: the dB panel names the print steps" grep -qF '0.0001 (-149.5 dB), 0.0002 (-143.5 dB)' "$work/spectrum.svg"
check "SVG: no partial file left" [ -z "$(find "$work" -name '.plot-spectrum.*')" ]
check "SVG: no path inside" absent "$work/spectrum.svg" "$work"
"$plot" -o "$work/again.svg" < "$work/report.txt"
check "SVG: the same bytes from a second run" cmp -s "$work/spectrum.svg" "$work/again.svg"

"$plot" -o "$work/spectrum.PNG" < "$work/report.txt"
check "PNG: exit status 0" [ $? -eq 0 ]
check "PNG: PNG signature" [ "$(head -c 8 "$work/spectrum.PNG" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ]
check "PNG: 880 px wide" [ "$(head -c 20 "$work/spectrum.PNG" | tail -c 4 | od -An -tu1 | tr -s ' ')" = " 0 0 3 112" ]

# The committed figure is what the tool draws from the program now.  Where
# this gnuplot drew it, byte for byte; elsewhere the SHA-256 of the tool and
# of the report recorded in it, and its texts.
drawn_by() { grep -o 'Produced by GNUPLOT [^;<]*' "$1" 2> /dev/null | head -n 1; }
figure_texts() { svg_texts "$1" | cut -d ' ' -f 4- | grep -v '^-\{0,1\}[0-9.]*$' | sort; }
figure_matches() { # figure_matches FIGURE DRAWN: FIGURE is what was DRAWN now
    [ -s "$1" ] && xmllint --noout "$1" 2> /dev/null || return 1
    if [ "$(drawn_by "$1")" = "$(drawn_by "$2")" ]; then
        cmp -s "$1" "$2"
        return
    fi
    local what
    for what in plot-spectrum "a report of spectrum"; do
        [ -n "$(recorded "$1" "$what")" ] && [ "$(recorded "$1" "$what")" = "$(recorded "$2" "$what")" ] || return 1
    done
    [ "$(figure_texts "$1")" = "$(figure_texts "$2")" ]
}
if [ -n "$figure" ]; then
    figure_by=$(drawn_by "$figure")
    check "docs figure: what the tool draws now (${figure_by:-no gnuplot named in it})" \
        figure_matches "$figure" "$work/spectrum.svg"
fi
# The comparison itself: figure name @ command that makes it from the fresh
# drawing (stdin) @ expected status.
another='s/Produced by GNUPLOT [^;<]*/Produced by GNUPLOT 9.9 patchlevel 9 /'
{ head -n 1 "$work/report.txt"; tail -n +2 "$work/report.txt" | sed '1,5s/-0\.0000/ 0.0000/'; } > "$work/other-report.txt"
"$plot" -o "$work/other.svg" < "$work/other-report.txt"
export another work
figure_cases=(
    "the same drawing@cat@0"
    "another gnuplot, otherwise the same@sed \"\$another\"@0"
    "another gnuplot, a label edited@sed \"\$another; s/>2550 Hz, 2999.9988</>2550 Hz, 2999.9990</\"@1"
    "another gnuplot, from another report@sed \"\$another\" \"\$work/other.svg\"@1"
    "another gnuplot, by another tool@sed \"\$another; s/plot-spectrum, SHA-256 [0-9a-f]*/plot-spectrum, SHA-256 \$(printf '%064d' 0)/\"@1"
    "another gnuplot, no record of what drew it@sed \"\$another; s/; drawn by [^<]*//\"@1"
    "the same gnuplot, one text moved@sed '0,/translate(1/s/translate(1/translate(2/'@1"
    "an empty file@true@1"
    "cut short@head -c 5000@1"
)
for figure_case in "${figure_cases[@]}"; do
    IFS='@' read -r name command expected <<< "$figure_case"
    bash -c "$command" < "$work/spectrum.svg" > "$work/figure.svg"
    figure_matches "$work/figure.svg" "$work/spectrum.svg"
    status=$?
    check "figure comparison, $name: $( ((expected)) && echo refused || echo accepted)" [ "$status" -eq "$expected" ]
done
check "figure comparison, a missing file: refused" refused figure_matches "$work/missing.svg" "$work/spectrum.svg"
check "figure comparison: the edited report is another report" \
    [ "$(sha256 "$work/other-report.txt")" != "$(sha256 "$work/report.txt")" ]

# Other forms of the same report that are accepted, under any locale: the
# same picture.
accepted_cases=(
    "CR LF line ends|sed 's/\$/\\r/'"
    "header without its trailing spaces|sed '1s/ *\$//'"
    "a trailing blank line|{ cat; echo; }"
    "CR LF and a trailing blank line|{ cat; echo; } | sed 's/\$/\\r/'"
    "Real and Image of another sign where printed as zero|sed '2,6s/-0\\.0000/ 0.0000/'"
)
for accepted_case in "${accepted_cases[@]}"; do
    IFS='|' read -r name filter <<< "$accepted_case"
    [[ $name == Real* ]] && compare=$work/other.svg || compare=$work/spectrum.svg
    eval "$filter" < "$work/report.txt" | "$plot" -o "$work/variant.svg" 2> "$work/stderr.txt"
    check "$name: exit status 0" [ $? -eq 0 ]
    check "$name: the same picture" cmp -s "$compare" "$work/variant.svg"
done

# A ~/.gnuplot of the user's does not reach the picture.
mkdir "$work/home"
echo 'set border linewidth 3' > "$work/home/.gnuplot"
HOME=$work/home "$plot" -o "$work/home/spectrum.svg" < "$work/report.txt"
check "a ~/.gnuplot: exit status 0" [ $? -eq 0 ]
check "a ~/.gnuplot: the same picture" cmp -s "$work/spectrum.svg" "$work/home/spectrum.svg"

# Locales: installed, or made here with localedef.  All but C.UTF-8 write
# a decimal comma.
mkdir "$work/locales"
for locale_name in de_DE.UTF-8 fr_FR.UTF-8 tr_TR.UTF-8 ru_RU.UTF-8 C.UTF-8; do
    locpath=()
    if ! locale -a 2> /dev/null | grep -qix "${locale_name/UTF-8/utf8}"; then
        if localedef -i "${locale_name%%.*}" -f UTF-8 "$work/locales/$locale_name" > /dev/null 2>&1; then
            locpath=(LOCPATH="$work/locales")
        else
            echo "skipped: locale $locale_name, neither installed nor made by localedef (Debian package locales)"
            continue
        fi
    fi
    if [ "$locale_name" != C.UTF-8 ]; then
        check "locale $locale_name: in effect, with a decimal comma" \
            [ "$(env "${locpath[@]}" LC_ALL="$locale_name" locale decimal_point 2> /dev/null)" = , ]
    fi
    for how in LC_ALL LANG LC_NUMERIC; do
        env -u LC_ALL "${locpath[@]}" "$how=$locale_name" "$plot" -o "$work/locale.svg" \
            < "$work/report.txt" 2> "$work/stderr.txt"
        check "locale $locale_name in $how: exit status 0" [ $? -eq 0 ]
        check "locale $locale_name in $how: the same picture" cmp -s "$work/spectrum.svg" "$work/locale.svg"
    done
done

# Consistent edits of the report, drawn: the values of whole bins moved, so
# that each line still agrees with itself.  name | awk program over the
# report | labels expected, ";"-separated | texts expected, ";"-separated |
# texts not expected.
move='function move(from, to) { line[to + 2] = substr(line[to + 2], 1, 10) substr(original[from + 2], 11) }
      { line[NR] = original[NR] = $0 }
      END { edit(); for (i = 1; i <= NR; i++) print line[i] }'
drawn_cases=(
    "a peak mid-band|function edit() { move(510, 256); move(256, 510) }|1280 Hz, 2999.9988;2500 Hz, 1999.9998;50 Hz, 1000.0001|all 3 peaks||"
    "peaks at both ends|function edit() { move(510, 0); move(0, 510); move(500, 511); move(511, 500) }|0 Hz, 2999.9988;2555 Hz, 1999.9998;50 Hz, 1000.0001|all 3 peaks|"
    "three peaks together mid-band|function edit() { move(510, 256); move(256, 510); move(500, 260); move(260, 500); move(10, 250); move(250, 10) }|1280 Hz, 2999.9988;1300 Hz, 1999.9998;1250 Hz, 1000.0001|all 3 peaks|"
    "no bin printed as 0.0000|function edit() { for (i = 0; i < 512; i++) if (substr(original[i + 2], 11, 10) == \"    0.0000\") move(2, i) }|2550 Hz, 2999.9988|0.0003 (-140.0 dB)|printed as 0.0000"
    "nothing below the peaks|function edit() { for (i = 0; i < 512; i++) if (i != 10 && i != 500 && i != 510) move(0, i) }|2550 Hz, 2999.9988;2500 Hz, 1999.9998;50 Hz, 1000.0001|>509 bins printed as 0.0000|sit in rows"
    "twelve peaks|function edit() { for (i = 1; i <= 9; i++) move(10, 40 * i) }|2550 Hz, 2999.9988;2500 Hz, 1999.9998|8 largest of 12 peaks|"
)
for drawn_case in "${drawn_cases[@]}"; do
    IFS='|' read -r name edit labels wanted unwanted <<< "$drawn_case"
    awk "$edit $move" "$work/report.txt" > "$work/edited.txt"
    "$plot" -o "$work/edited.svg" < "$work/edited.txt" 2> "$work/stderr.txt"
    check "$name: exit status 0" [ $? -eq 0 ]
    check "$name: nothing on stderr" [ ! -s "$work/stderr.txt" ]
    IFS=';' read -r -a expected_labels <<< "$labels"
    for label in "${expected_labels[@]}"; do
        check "$name: label '$label'" grep -qF ">$label<" "$work/edited.svg"
    done
    check "$name: labels clear of the key, of each other and of the lines" labels_clear "$work/edited.svg"
    [ -z "$wanted" ] || check "$name: says '$wanted'" grep -qF -- "$wanted" "$work/edited.svg"
    [ -z "$unwanted" ] || check "$name: does not say '$unwanted'" absent "$work/edited.svg" "$unwanted"
done
check "twelve peaks: eight labels" [ "$(grep -c '>[0-9]* Hz, [0-9]' "$work/edited.svg")" -eq 8 ]

usage=$("$plot" -h)
check "-h: exit status 0" [ $? -eq 0 ]
check "-h: a usage line" [ "${usage%%:*}" = usage ]

# A path with quotes, spaces and semicolons is a path, not gnuplot code; one
# that starts with | or < is not a pipe, in -o or in TMPDIR; nor is one
# ending in a newline cut short.  name @ directory (made) @ -o @ TMPDIR, all
# relative to a directory of their own.
path_cases=(
    "quotes and semicolons@a'; system('touch PWNED'); print '@a'; system('touch PWNED'); print '/x y;'z\".svg@"
    "-o directory starting with |@|touch PWNED;x@|touch PWNED;x/y.svg@"
    "-o directory starting with <@<touch PWNED;x@<touch PWNED;x/y.svg@"
    "-o absolute, a directory starting with |@|touch PWNED@ABSOLUTE/|touch PWNED/y.svg@"
    "-o file starting with |@@|touch PWNED;x.svg@"
    "-o file starting with <@@<x.svg@"
    "-o file starting with -@@-x.svg@"
    "-o directory starting with -@-d@-d/x.svg@"
    "-o file starting with ~@@~x.svg@"
    "-o directory ending in a newline@d
@d
/x.svg@"
    "TMPDIR starting with <@<touch PWNED;t@x.svg@<touch PWNED;t"
    "TMPDIR starting with |@|touch PWNED;t@x.svg@|touch PWNED;t"
    "TMPDIR relative, with a space@t d@x.svg@t d"
    "TMPDIR starting with -@-t@x.svg@-t"
    "TMPDIR ending in a newline@t
@x.svg@t
"
)
for path_case in "${path_cases[@]}"; do
    IFS='@' read -r -d '' name dir value tmp <<< "$path_case"
    tmp=${tmp%$'\n'}
    place=$work/paths
    rm -rf "$place"
    mkdir "$place"
    [ -z "$dir" ] || mkdir "$place/$dir"
    value=${value/ABSOLUTE/$place}
    (cd "$place" && TMPDIR=${tmp:-$TMPDIR} "$plot" -o "$value" < "$work/report.txt" 2> "$work/stderr.txt")
    check "$name: exit status 0" [ $? -eq 0 ]
    [[ $value == /* ]] || value=$place/$value
    check "$name: picture written there" cmp -s "$work/spectrum.svg" "$value"
    check "$name: no code run" [ -z "$(find "$work" -name PWNED)" ]
    check "$name: nothing else left" [ "$(find "$place" -type f -printf x)" = x ]
done

# Inputs that are not the report: name @ shell command that prints it @ message.
first=$(sed -n 2p "$work/report.txt")
third=$(sed -n 4p "$work/report.txt")
nines() { printf "%${1}s" '' | tr ' ' 9; }
export header first third
export -f nines
bad_inputs=(
    "empty input@true@empty input; expected the report of spectrum"
    "foreign header@printf 'No. Freq Power\\n%s\\n' \"\$first\"@line 1: expected the header of the report of spectrum"
    "header with three trailing spaces@sed '1s/\$/ /' \"\$work/report.txt\"@line 1: expected the header of the report of spectrum"
    "header padded past the read limit, junk after the report@{ printf '%s%100000s\\n' \"\$header\" ''; tail -n +2 \"\$work/report.txt\"; echo junk; }@line 1: expected the header of the report of spectrum"
    "header only@printf '%s\\n' \"\$header\"@the input ends after the header; expected bins 0 to 511"
    "the first 100 lines@head -n 100 \"\$work/report.txt\"@the input ends after bin 98 (line 100); expected bins up to 511"
    "no newline at the end@head -c -1 \"\$work/report.txt\"@line 513: the input ends inside the line, without a newline"
    "a byte after the report@{ cat \"\$work/report.txt\"; printf x; }@line 514: expected the end of the report after bin 511"
    "two blank lines after the report@{ cat \"\$work/report.txt\"; echo; echo; }@line 515: expected the end of the report after bin 511"
    "the report twice@cat \"\$work/report.txt\" \"\$work/report.txt\"@line 514: expected the end of the report after bin 511"
    "the data reversed@{ head -n 1 \"\$work/report.txt\"; tail -n +2 \"\$work/report.txt\" | tac; }@line 2: expected bin 0, found bin 511"
    "a million lines@{ cat \"\$work/report.txt\"; yes \"\$third\" | head -n 1000000; }@line 514: expected the end of the report after bin 511"
    "endless input@yes@line 1: expected the header of the report of spectrum"
    "endless binary zeros@cat /dev/zero@line 1: expected the header of the report of spectrum"
    "one CR LF line in an LF report@sed '5s/\$/\\r/' \"\$work/report.txt\"@line 5: CR LF at the end, unlike line 1"
    "one LF line in a CR LF report@sed '1,4s/\$/\\r/;6,\$s/\$/\\r/' \"\$work/report.txt\"@line 5: expected CR LF at the end, as on line 1"
    "a word for a number@printf '%s\\n   0,   0,    zero,   0.0000,   0.0000\\n' \"\$header\"@line 2: expected bin 0 as five comma-separated numbers"
    "inf for a number@sed '300s/,  *[0-9.]*,/,       inf,/' \"\$work/report.txt\"@line 300: expected bin 298 as five comma-separated numbers"
    "nan for a number@sed '300s/  *[-0-9.]*\$/            nan/' \"\$work/report.txt\"@line 300: expected bin 298 as five comma-separated numbers"
    "four fields@printf '%s\\n   0,   0,    0.0000,         0.0000\\n' \"\$header\"@line 2: expected bin 0 as five comma-separated numbers"
    "a blank line inside@printf '%s\\n%s\\n\\n' \"\$header\" \"\$first\"@line 3: expected bin 1 as five comma-separated numbers"
    "a wrong frequency@printf '%s\\n   0,   5,    0.0000,         0.0000,         0.0000\\n' \"\$header\"@line 2: expected frequency 0 for bin 0, found 5"
    "a space more before a bin@sed '5s/^/ /' \"\$work/report.txt\"@line 5: bin 3 is not laid out as the program prints it (%4d)"
    "a space more before Power@sed '5s/,    0/,     0/' \"\$work/report.txt\"@line 5: Power 0.0000 is not laid out as the program prints it (%10.4f)"
    "a space less before Real@sed '5s/,        -0/,       -0/' \"\$work/report.txt\"@line 5: Real -0.0000 is not laid out as the program prints it (%15.4f)"
    "trailing spaces after a bin@sed '5s/\$/   /' \"\$work/report.txt\"@line 5: expected bin 3 as five comma-separated numbers"
    "a leading zero@sed '5s/,    0\\.0000/,   00.0000/' \"\$work/report.txt\"@line 5: Power 00.0000 is not laid out as the program prints it (%10.4f)"
    "a plus sign@sed '5s/,    0\\.0000/,   +0.0000/' \"\$work/report.txt\"@line 5: expected bin 3 as five comma-separated numbers"
    "a tab for spaces@sed '5s/,    0\\.0000/,\\t0.0000/' \"\$work/report.txt\"@line 5: expected bin 3 as five comma-separated numbers"
    "-0.0000 for an amplitude@sed '2s/    0\\.0000,/   -0.0000,/' \"\$work/report.txt\"@line 2: negative amplitude"
    "an amplitude that disagrees@sed '12s/1000.0001/1000.0101/' \"\$work/report.txt\"@line 12: amplitude 1000.0101 disagrees with Real and Image, which give 1000.0001"
    "2999.9990 at bin 510@sed '512s/2999.9988/2999.9990/' \"\$work/report.txt\"@line 512: amplitude 2999.9990 disagrees with Real and Image, which give 2999.9988"
    "2999.9987 at bin 510@sed '512s/2999.9988/2999.9987/' \"\$work/report.txt\"@line 512: amplitude 2999.9987 disagrees with Real and Image, which give 2999.9988"
    "1999.9997 at bin 500@sed '502s/1999.9998/1999.9997/' \"\$work/report.txt\"@line 502: amplitude 1999.9997 disagrees with Real and Image, which give 1999.9998"
    "1000.0000 at bin 10@sed '12s/1000.0001/1000.0000/' \"\$work/report.txt\"@line 12: amplitude 1000.0000 disagrees with Real and Image, which give 1000.0001"
    "1000.0002 at bin 10@sed '12s/1000.0001/1000.0002/' \"\$work/report.txt\"@line 12: amplitude 1000.0002 disagrees with Real and Image, which give 1000.0001"
    "0.0004 at bin 2@sed '4s/0.0003/0.0004/' \"\$work/report.txt\"@line 4: amplitude 0.0004 disagrees with Real and Image, which give 0.0003"
    "0.0001 at bin 0@sed '2s/0.0000,/0.0001,/' \"\$work/report.txt\"@line 2: amplitude 0.0001 disagrees with Real and Image, which give 0.0000"
    "a fake peak from 155 digits in Real@sed \"301s/.*/ 299,1495, 5000.0000, \$(nines 155).0000,         0.0000/\" \"\$work/report.txt\"@line 301: Real has 155 digits before the point"
    "400 digits in Image@sed \"301s/,  *[-0-9.]*\$/, \$(nines 400).0000/\" \"\$work/report.txt\"@line 301: Image has 400 digits before the point"
    "400 digits in Power@sed -E \"301s/^([^,]*,[^,]*,)[^,]*/\\\\1\$(nines 400).0000/\" \"\$work/report.txt\"@line 301: Power has 400 digits before the point"
    "400 digits in all three@sed \"301s/.*/ 299,1495,\$(nines 400).0000,\$(nines 400).0000,\$(nines 400).0000/\" \"\$work/report.txt\"@line 301: Power has 400 digits before the point"
    "400 digits in the bin@sed \"301s/^ 299/\$(nines 400)/\" \"\$work/report.txt\"@line 301: expected bin 299, found bin 99999999999999999999..."
    "400 digits in Freq@sed \"301s/^ 299,1495/ 299,\$(nines 400)/\" \"\$work/report.txt\"@line 301: expected frequency 1495 for bin 299, found 99999999999999999999..."
    "43 digits in Real@sed \"301s/.*/ 299,1495, 5000.0000, \$(nines 43).0000,         0.0000/\" \"\$work/report.txt\"@line 301: Real has 43 digits before the point"
    "2^128 for an amplitude, from 2^137 in Real@sed \"301s/.*/ 299,1495,340282366920938463463374607431768211456.0000,174224571863520493293247799005065324265472.0000,         0.0000/\" \"\$work/report.txt\"@line 301: amplitude 340282366920938463463374607431768211456.0000 disagrees with Real and Image, which give more than the largest single-precision value"
    "39 nines for an amplitude: no double prints so@sed \"301s/.*/ 299,1495,\$(nines 39).0000,         0.0000,         0.0000/\" \"\$work/report.txt\"@line 301: Power 99999999999999999999... is not laid out as the program prints it (%10.4f)"
    "the largest single-precision amplitude, from too small a Real@sed \"301s/.*/ 299,1495,340282346638528859811704183484516925440.0000,         0.0000,         0.0000/\" \"\$work/report.txt\"@line 301: amplitude 340282346638528859811704183484516925440.0000 disagrees with Real and Image, which give 0.0000"
)
for bad_input in "${bad_inputs[@]}"; do
    IFS='@' read -r name command message <<< "$bad_input"
    message=$(eval "echo \"$message\"")
    output="$work/bad.svg"
    # A generous guard: an input that is read to its end would never end here.
    timeout 60 bash -c "$command" 2> /dev/null | timeout 60 "$plot" -o "$output" 2> "$work/stderr.txt"
    status=${PIPESTATUS[1]}
    check "$name: exit status 1" [ "$status" -eq 1 ]
    check "$name: one message, '$message'" one_message "$work/stderr.txt" "$message"
    check "$name: no file left" nothing_left "$output"
done
"$plot" -o "$work/bad.svg" < "$work" 2> "$work/stderr.txt"
check "a directory as input: exit status 1" [ $? -eq 1 ]
check "a directory as input: one message" one_message "$work/stderr.txt" "cannot read standard input: Is a directory"

# Closed descriptors: the picture is drawn with no stdout or stderr; a
# closed stdin is named.  Started as a program and by bash, which may open
# the script itself on the lowest free descriptor.
for runner in program bash; do
    run=("$plot")
    [ "$runner" = program ] || run=(bash "$plot")
    "${run[@]}" -o "$work/closed.svg" < "$work/report.txt" >&- 2>&-
    check "as $runner, stdout and stderr closed: exit status 0" [ $? -eq 0 ]
    check "as $runner, stdout and stderr closed: the same picture" cmp -s "$work/spectrum.svg" "$work/closed.svg"
    echo "not a report" | "${run[@]}" -o "$work/closed-bad.svg" >&- 2>&-
    check "as $runner, stdout and stderr closed, bad input: exit status 1" [ $? -eq 1 ]
    check "as $runner, stdout and stderr closed, bad input: no file left" nothing_left "$work/closed-bad.svg"
    "${run[@]}" -h >&- 2> "$work/stderr.txt"
    check "as $runner, stdout closed, -h: exit status 0" [ $? -eq 0 ]
    check "as $runner, stdout closed, -h: nothing on stderr" [ ! -s "$work/stderr.txt" ]
    "${run[@]}" -x < "$work/report.txt" 2>&-
    check "as $runner, stderr closed, an unknown option: exit status 2" [ $? -eq 2 ]
    "${run[@]}" -o "$work/closed-in.svg" <&- 2> "$work/stderr.txt"
    check "as $runner, stdin closed: exit status 1" [ $? -eq 1 ]
    check "as $runner, stdin closed: one message" one_message "$work/stderr.txt" "standard input is closed; pipe the report in"
    check "as $runner, stdin closed: no file left" nothing_left "$work/closed-in.svg"
    rm -f "$work/closed.svg"
done

# Arguments that cannot name a picture: name | -o value | message; exit 2.
mkdir "$work/pictures"
long_name=$(printf '%300s' '' | tr ' ' x).svg
bad_outputs=(
    "a directory|$work/pictures|'$work/pictures' is a directory"
    "a directory with a slash|$work/pictures/|'$work/pictures/' is a directory"
    "an empty name||-o needs a file name, not an empty one"
    "PDF|$work/pictures/x.pdf|'$work/pictures/x.pdf': name the picture .svg or .png"
    "no extension|$work/pictures/x|'$work/pictures/x': name the picture .svg or .png"
    "a name ending in a newline|$work/pictures/x.svg
|\$'$work/pictures/x.svg\\n': name the picture .svg or .png"
)
for bad_output in "${bad_outputs[@]}"; do
    IFS='|' read -r -d '' name value message <<< "$bad_output"
    message=${message%$'\n'}
    "$plot" -o "$value" < "$work/report.txt" 2> "$work/stderr.txt"
    check "$name: exit status 2" [ $? -eq 2 ]
    check "$name: one message, '$message'" one_message "$work/stderr.txt" "$message"
    check "$name: nothing written" [ -z "$(ls -A "$work/pictures")" ]
done
for arguments in "-x" "-o" "extra"; do
    read -r -a words <<< "$arguments"
    "$plot" "${words[@]}" < "$work/report.txt" 2> "$work/stderr.txt"
    check "arguments '$arguments': exit status 2" [ $? -eq 2 ]
    check "arguments '$arguments': one message" one_message "$work/stderr.txt" "plot-spectrum -h shows the usage"
done

# Places a picture cannot go: name | -o value | message; exit 1.
unwritable_outputs=(
    "no such directory|$work/none/x.svg|cannot write a picture into '$work/none': no such directory"
    "a file for a directory|$work/report.txt/x.svg|cannot write a picture into '$work/report.txt': not a directory"
    "a file system that takes no files|/proc/x.svg|cannot write a picture into '/proc'"
    "a name too long|$work/pictures/$long_name|the name is 304 bytes long; at most"
)
if [ "$(id -u)" -ne 0 ]; then
    mkdir "$work/read-only"
    chmod 555 "$work/read-only"
    unwritable_outputs+=("a directory without write permission|$work/read-only/x.svg|cannot write a picture into '$work/read-only': permission denied")
fi
for unwritable_output in "${unwritable_outputs[@]}"; do
    IFS='|' read -r name value message <<< "$unwritable_output"
    "$plot" -o "$value" < "$work/report.txt" 2> "$work/stderr.txt"
    check "$name: exit status 1" [ $? -eq 1 ]
    check "$name: one message, '$message'" one_message "$work/stderr.txt" "$message"
    check "$name: nothing written" nothing_left "$value"
done
check "a name too long: nothing written beside it" [ -z "$(ls -A "$work/pictures")" ]

# Environments the tool cannot work in: name | TMPDIR | message; exit 1.
bad_environments=(
    "TMPDIR that does not exist|$work/none|cannot make a temporary directory in '$work/none'"
    "TMPDIR a file|$work/report.txt|cannot make a temporary directory in '$work/report.txt'"
)
for bad_environment in "${bad_environments[@]}"; do
    IFS='|' read -r name tmp message <<< "$bad_environment"
    TMPDIR=$tmp "$plot" -o "$work/pictures/x.svg" < "$work/report.txt" 2> "$work/stderr.txt"
    check "$name: exit status 1" [ $? -eq 1 ]
    check "$name: one message, '$message'" one_message "$work/stderr.txt" "$message"
    check "$name: nothing written" [ -z "$(ls -A "$work/pictures")" ]
done

# A terminal as standard input: say what is expected instead of waiting.
if command -v script > /dev/null; then
    PLOT=$plot OUT=$work/tty.svg SHELL=/bin/sh script -qec '"$PLOT" -o "$OUT"' /dev/null \
        < /dev/null > "$work/stderr.txt" 2>&1
    check "terminal input: exit status 2" [ $? -eq 2 ]
    check "terminal input: says to pipe the report in" grep -qF "pipe the report in" "$work/stderr.txt"
    check "terminal input: no file left" nothing_left "$work/tty.svg"
else
    echo "skipped: the terminal case needs script (Debian package bsdutils)"
fi

# A failed run leaves an existing picture as it was: bad input, a gnuplot
# that dies halfway through its picture, a rename that fails.
echo "old picture" > "$work/keep.svg"
printf 'not a report\n' | "$plot" -o "$work/keep.svg" 2> /dev/null
check "bad input: existing output kept" [ "$(cat "$work/keep.svg")" = "old picture" ]

fake() { # fake NAME STATUS MESSAGE: a NAME on PATH that prints MESSAGE on stderr
    mkdir -p "$work/fake-$1"
    printf '#!/bin/sh\necho "<svg"\necho "%s" >&2\nexit %d\n' "$3" "$2" > "$work/fake-$1/$1"
    chmod +x "$work/fake-$1/$1"
}
fake gnuplot 1 'gnuplot: killed'
fake mv 1 "mv: cannot move 'a' to 'b': Operation not permitted"
fake_cases=(
    "gnuplot fails|gnuplot|plot-spectrum: gnuplot failed: gnuplot: killed"
    "the rename fails|mv|plot-spectrum: cannot write the picture to '$work/keep.svg': Operation not permitted"
)
for fake_case in "${fake_cases[@]}"; do
    IFS='|' read -r name program message <<< "$fake_case"
    PATH="$work/fake-$program:$PATH" "$plot" -o "$work/keep.svg" < "$work/report.txt" > /dev/null 2> "$work/stderr.txt"
    check "$name: exit status 1" [ $? -eq 1 ]
    check "$name: one message, '$message'" one_message "$work/stderr.txt" "$message"
    check "$name: existing output kept" [ "$(cat "$work/keep.svg")" = "old picture" ]
    check "$name: no partial file left" [ -z "$(find "$work" -name '.plot-spectrum.*')" ]
done

# No gnuplot on PATH: the message names the package to install.
mkdir "$work/bin"
ln -s "$(command -v bash)" "$work/bin/bash"
PATH="$work/bin" "$plot" -o "$work/none.svg" < "$work/report.txt" 2> "$work/stderr.txt"
status=$?
check "no gnuplot: exit status 1" [ "$status" -eq 1 ]
check "no gnuplot: names gnuplot-nox" one_message "$work/stderr.txt" "gnuplot not found; install the Debian package gnuplot-nox"
check "no gnuplot: no file left" nothing_left "$work/none.svg"

check "the tool left no temporary directory" [ -z "$(ls -A "$TMPDIR")" ]

# This test, where it cannot make a temporary directory: one message, at
# once, and nothing written where it runs.
mkdir "$work/here"
(cd "$work/here" && TMPDIR=$work/none bash "$self" "$spectrum" "$plot" > "$work/stdout.txt" 2> "$work/stderr.txt")
check "this test without a temporary directory: exit status 1" [ $? -eq 1 ]
check "this test without a temporary directory: one message" \
    grep -qx "plot_spectrum_test: cannot make a temporary directory in '$work/none'" "$work/stderr.txt"
check "this test without a temporary directory: nothing written" [ -z "$(ls -A "$work/here")" ]

echo "plot-spectrum: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
