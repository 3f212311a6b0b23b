#!/usr/bin/env bash
# The bash completion of zbg-harvest as the package installs it: options, values and file names
# completed, and every option of zbg-harvest's own usage text offered.
#   completion_test.sh COMPLETION_FILE ZBG_HARVEST
set -euo pipefail
completion="$1"
harvest="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

[ -f /usr/share/bash-completion/bash_completion ] || fail "bash-completion missing (scripts/install-deps.sh installs it)"
# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion
# shellcheck disable=SC1090
source "$completion"

# The completions offered for a command line ending where the cursor stands, sorted, one line.
offered() {
    COMP_LINE="$1"
    COMP_POINT=${#COMP_LINE}
    read -r -a COMP_WORDS <<<"$COMP_LINE"
    if [[ $COMP_LINE == *" " ]]; then
        COMP_WORDS+=("")
    fi
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _zbg_harvest 2>/dev/null
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

expect() {
    local line="$1" want="$2" got
    got="$(offered "$line")"
    [ "$got" = "$want" ] || fail "'$line' offered '$got', not '$want'"
}

mkdir -p "$work/runs/sub"
touch "$work/runs/tokyo.csv" "$work/runs/tokyo.txt" "$work/runs/osaka.csv.zbgrun" "$work/runs/nagoya.xlsx" \
    "$work/runs/kobe.xlsx.zbgrun"
cd "$work"

expect "zbg-harvest --re" "--refresh-areas --refresh-genres --resume"
expect "zbg-harvest --out x --pre" "--prefecture --prefectures"
expect "zbg-harvest --genres " "all"
expect "zbg-harvest --subareas a" "all"
expect "zbg-harvest --prefecture " ""
expect "zbg-harvest --set-base-url " ""
expect "zbg-harvest --se" "--set-base-url"
expect "zbg-harvest --list " "genres prefectures subareas"
expect "zbg-harvest --list s" "subareas"
expect "zbg-harvest --out runs/" "runs/nagoya.xlsx runs/sub runs/tokyo.csv"
expect "zbg-harvest --format " "sjis utf8 xlsx"
expect "zbg-harvest --format u" "utf8"
expect "zbg-harvest --out=runs/t" "runs/tokyo.csv"
# A run is resumed by its output file's name, which its journal carries with .zbgrun.
expect "zbg-harvest --resume runs/" "runs/kobe.xlsx runs/osaka.csv runs/sub"
expect "zbg-harvest --folder runs/" "runs/sub"

# Every option the program knows is offered, and nothing else.
all="$(offered "zbg-harvest --")"
known="$( (
    "$harvest" --help | grep -o -- '--[a-z][a-z-]*'
    echo --help
) | sort -u | tr '\n' ' ' | sed 's/ $//')"
[ "$all" = "$known" ] || fail "the completion offers '$all', zbg-harvest --help names '$known'"
echo "completion: options, values and file names completed; the options are those of zbg-harvest --help"
