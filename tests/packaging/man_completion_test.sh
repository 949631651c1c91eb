#!/usr/bin/env bash
# The man pages name every option their program's usage prints and have the sections a reader
# looks for; omtctl's completion offers commands, options, ports and the families' parameter IDs.
set -uo pipefail
src=$1
build=$2
bin=$build/bin
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

for prog in omt omtctl omt-sim omt-fleet; do
  page=$build/man/$prog.1
  [[ -s $page ]] || { fail "$page was not built"; continue; }
  # The roff text without its font changes (scdoc leaves the options' hyphens as they are).
  text=$(sed -E 's/\\f[BIRP]//g' "$page")
  usage=$(env -u DISPLAY -u WAYLAND_DISPLAY "$bin/$prog" --help 2>&1) || fail "$prog --help exits $?"
  options=$(grep -oE -- '(^|[][ |(])--?[a-z][a-z0-9-]*' <<<"$usage" | sed 's/^[][ |(]//' | sort -u)
  [[ -n $options ]] || fail "$prog --help names no option"
  for o in $options; do
    grep -qE -- "(^|[^a-z-])$o([^a-z0-9-]|$)" <<<"$text" || fail "$prog(1) does not name $o"
  done
  for section in SYNOPSIS OPTIONS "EXIT STATUS" FILES EXAMPLES; do
    grep -q "^\.SH $section\$" <<<"$text" || fail "$prog(1) has no $section section"
  done
  version=$("$bin/$prog" --version | grep -oE '\(build [^)]*\)' | tr -d '()' | cut -d' ' -f2)
  grep -q "^\.TH .*\"omt $version\"" <<<"$text" || fail "$prog(1) does not carry the build's version $version"
done

# Completion, as bash calls it: COMP_WORDS and COMP_CWORD set, the function fills COMPREPLY.
# Started beside the programs, where the data folder is.
cd "$bin" || exit 1
complete_words() {
  PATH=$bin:$PATH bash -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    _omtctl
    printf "%s\n" "${COMPREPLY[@]}"' _ "$src/app/omtctl.bash-completion" omtctl "$@"
}
# words typed | a reply that must be offered | a reply that must not
cases=(
  "ge|get|set"
  "--port /dev/null li|listen|get"
  "module r|readback|set"
  "--de|--demo-alarms|--port"
  "listen --rec|--reconnect|--csv"
  "watch --i|--interval|--include-identity"
  "--demo get 0x050|0x0501|0x0440"
  "--demo get 0x045|0x0450|0x0454"
  "--cdma --demo get 0x045|0x0454|0x0501"
  "--demo watch --interval 3 0x050|0x0501|0x0440"
  "set 0x044|0x0440=|0x0440"
  "flash app.hex --op |2|3"
  "--demo get --qu|--quiet|--verbose"
)
for c in "${cases[@]}"; do
  IFS='|' read -r words want unwanted <<<"$c"
  # shellcheck disable=SC2086
  read -ra argv <<<"$words"
  [[ $words == *" " ]] && argv+=("")
  got=$(complete_words "${argv[@]}")
  grep -qxF -- "$want" <<<"$got" || fail "omtctl $words<TAB> does not offer $want: $(tr '\n' ' ' <<<"$got")"
  grep -qxF -- "$unwanted" <<<"$got" && fail "omtctl $words<TAB> offers $unwanted"
done
# Every port the program lists is offered after --port.
got=$(complete_words --port "")
while read -r port; do
  [[ -z $port ]] || grep -qxF -- "$port" <<<"$got" || fail "--port<TAB> does not offer $port"
done < <("$bin/omtctl" ports 2>/dev/null)

((fails == 0)) || { echo "$fails failed"; exit 1; }
echo "man pages and completion: all checks passed"
