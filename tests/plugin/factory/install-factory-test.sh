#!/usr/bin/env bash
# The factory installer: new files are installed, files the user changed are kept, files the
# build changed are updated, and nothing is written through a link out of the data folder.
#   install-factory-test.sh <install-factory.sh>
set -euo pipefail
installer=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
# The checksum of a file, in one process: every program started costs on a busy machine.
sum() { local s; s=$(sha256sum "$1"); echo "${s:0:64}"; }

stage="$work/stage/Quillmark"
mkdir -p "$stage/Kelpa Sounds/Factory/Kit" "$stage/Kelpa Presets/Factory"
echo kick1 >"$stage/Kelpa Sounds/Factory/Kit/kick a.blob"
echo snare1 >"$stage/Kelpa Sounds/Factory/Kit/snare a.blob"
echo kit1 >"$stage/Kelpa Presets/Factory/Kit One.kelpa"
export XDG_DATA_HOME="$work/data" HOME="$work/home"
user="$XDG_DATA_HOME/Quillmark"

"$installer" "$work/stage" >/dev/null
[ "$(<"$user/Kelpa Sounds/Factory/Kit/kick a.blob")" = kick1 ] || fail "not installed"
[ "$(<"$user/Kelpa Presets/Factory/Kit One.kelpa")" = kit1 ] || fail "preset not installed"

# The user edits one file; the build changes all three.
echo mine >"$user/Kelpa Sounds/Factory/Kit/kick a.blob"
echo kick2 >"$stage/Kelpa Sounds/Factory/Kit/kick a.blob"
echo snare2 >"$stage/Kelpa Sounds/Factory/Kit/snare a.blob"
echo kit2 >"$stage/Kelpa Presets/Factory/Kit One.kelpa"
"$installer" "$work/stage" >/dev/null
[ "$(<"$user/Kelpa Sounds/Factory/Kit/kick a.blob")" = mine ] || fail "user's file overwritten"
[ "$(<"$user/Kelpa Sounds/Factory/Kit/snare a.blob")" = snare2 ] || fail "not updated"
[ "$(<"$user/Kelpa Presets/Factory/Kit One.kelpa")" = kit2 ] || fail "preset not updated"
# ... and stays kept on the next run.
"$installer" "$work/stage" >/dev/null
[ "$(<"$user/Kelpa Sounds/Factory/Kit/kick a.blob")" = mine ] || fail "user's file overwritten later"
[ -z "$(find "$user" -name '*.installing.*')" ] || fail "temporary file left"

# A link out of the data folder is never followed.
rm -rf "$work/data"
mkdir -p "$user/Kelpa Sounds" "$work/elsewhere"
ln -s "$work/elsewhere" "$user/Kelpa Sounds/Factory"
"$installer" "$work/stage" >/dev/null 2>&1
[ -z "$(ls -A "$work/elsewhere")" ] || fail "wrote through a link"
[ -f "$user/Kelpa Presets/Factory/Kit One.kelpa" ] || fail "the rest not installed"

# The default theme comes with the library.
mkdir -p "$stage/Kelpa Data/Theme"
printf 'color_main: 112233\n' >"$stage/Kelpa Data/Theme/Default.txt"
"$installer" "$work/stage" >/dev/null 2>&1
[ "$(<"$user/Kelpa Data/Theme/Default.txt")" = "color_main: 112233" ] || fail "theme not installed"

# A full disk (here: a limit on the size of a written file): a file counts as installed only when
# it is whole in place. The run says so and fails, leaves no partial file, keeps the old whole
# file, and the next run completes the update.
rm -rf "$work/data"
"$installer" "$work/stage" >/dev/null
head -c 6000 /dev/urandom >"$stage/Kelpa Sounds/Factory/Kit/snare a.blob"
head -c 5000 /dev/urandom >"$stage/Kelpa Sounds/Factory/Kit/new big.blob"
echo tom1 >"$stage/Kelpa Sounds/Factory/Kit/tom.blob"
status=0
(ulimit -f 2; exec "$installer" "$work/stage") >"$work/out" 2>"$work/err" || status=$?
[ "$status" != 0 ] || fail "a failed copy reported success"
grep -q "2 files could not be installed" "$work/err" || fail "failure not reported: $(<"$work/err")"
[ -z "$(find "$user" -name '*.installing.*')" ] || fail "partial file left"
[ "$(<"$user/Kelpa Sounds/Factory/Kit/snare a.blob")" = snare2 ] || fail "old file not kept whole"
[ ! -e "$user/Kelpa Sounds/Factory/Kit/new big.blob" ] || fail "partial new file left"
[ "$(<"$user/Kelpa Sounds/Factory/Kit/tom.blob")" = tom1 ] || fail "small file not installed"
"$installer" "$work/stage" >/dev/null || fail "second run failed"
cmp -s "$stage/Kelpa Sounds/Factory/Kit/snare a.blob" "$user/Kelpa Sounds/Factory/Kit/snare a.blob" ||
  fail "update not completed by the next run"
cmp -s "$stage/Kelpa Sounds/Factory/Kit/new big.blob" "$user/Kelpa Sounds/Factory/Kit/new big.blob" ||
  fail "new file not completed by the next run"
rm "$stage/Kelpa Sounds/Factory/Kit/new big.blob" "$stage/Kelpa Sounds/Factory/Kit/tom.blob"
echo snare2 >"$stage/Kelpa Sounds/Factory/Kit/snare a.blob"

# The manifest lives among the user's files and may be anything: a line that is not a checksum,
# two spaces and a path is skipped (its file counts as not installed by us, so a change is kept),
# the run succeeds and rewrites the manifest whole. Each case below follows a valid line for the
# snare, which the build has changed since, so it must be updated; the user's kick stays.
manifest="$user/Kelpa Data/factory-installed.sha256"
kick="$user/Kelpa Sounds/Factory/Kit/kick a.blob" snare="$user/Kelpa Sounds/Factory/Kit/snare a.blob"
rm -rf "$work/data"
"$installer" "$work/stage" >/dev/null
kick_sum=$(sum "$kick")
echo mine >"$kick"
hex=0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef
round=0
# check <description> <manifest lines before the snare's> <what ends the snare's line>
check() {
  round=$((round + 1))
  local snare_line
  snare_line="$(sum "$snare")  Kelpa Sounds/Factory/Kit/snare a.blob"
  { printf '%s' "$2"; printf '%s%s' "$snare_line" "$3"; } >"$manifest"
  echo "snare r$round" >"$stage/Kelpa Sounds/Factory/Kit/snare a.blob"
  local status=0
  "$installer" "$work/stage" >"$work/out" 2>"$work/err" || status=$?
  [ "$status" = 0 ] || fail "$1: the run failed ($status): $(<"$work/err")"
  [ ! -s "$work/err" ] || fail "$1: the run complained: $(<"$work/err")"
  [ "$(<"$kick")" = mine ] || fail "$1: the user's file was overwritten"
  [ "$(<"$snare")" = "snare r$round" ] || fail "$1: the installed file was not updated"
  LC_ALL=C grep -qvxE '[0-9a-f]{64}  .+' "$manifest" && fail "$1: manifest not rewritten: $(cat -A "$manifest")"
  grep -qxF "$(sum "$snare")  Kelpa Sounds/Factory/Kit/snare a.blob" "$manifest" ||
    fail "$1: the update is not remembered"
  [ -z "$(find "$user" -name '*.installing.*')" ] || fail "$1: temporary file left"
}
check "empty line" $'\n' $'\n'
check "short line" $'abc\n' $'\n'
check "checksum and two spaces, no path" "$hex  "$'\n' $'\n'
check "checksum alone" "$hex"$'\n' $'\n'
check "bad checksum naming the changed file" "${hex:0:63}g  Kelpa Sounds/Factory/Kit/kick a.blob"$'\n' $'\n'
check "upper-case checksum" "${hex^^}  Kelpa Sounds/Factory/Kit/kick a.blob"$'\n' $'\n'
check "short checksum" "${hex:0:63}   Kelpa Sounds/Factory/Kit/kick a.blob"$'\n' $'\n'
check "one space" "$hex Kelpa Sounds/Factory/Kit/kick a.blob"$'\n' $'\n'
check "path with spaces, as installed" "$kick_sum  Kelpa Sounds/Factory/Kit/kick a.blob"$'\n' $'\n'
check "last line without a line feed" "" ""
check "carriage returns" $'\r\n'"$hex  x"$'\r\n' $'\n'
check "bytes that are no text" $'\x01\xff\xfe  \x80/\n' $'\n'
check "a stray lead byte before the line feed" $'junk\xc3\n' $'\n'

# Randomised manifests: lines of every length from 0 to 90, of hex digits, spaces, slashes, other
# letters and bytes, some of them well-formed.
seed=${INSTALL_TEST_SEED:-$$}
RANDOM=$seed
chars=$'0123456789abcdef  /xyzG\t\x7f\xc3'
for ((round_ = 0; round_ < 12; round_++)); do
  lines=""
  for ((line_ = RANDOM % 8; line_ > 0; line_--)); do
    case $((RANDOM % 4)) in
      0) line="$hex  Kelpa Sounds/Factory/Kit/x$RANDOM.blob" ;;
      *) line="" n=$((RANDOM % 91))
         for ((c_ = 0; c_ < n; c_++)); do line+=${chars:$((RANDOM % ${#chars})):1}; done ;;
    esac
    lines+="$line"$'\n'
  done
  ends=$'\n'
  [ $((RANDOM % 3)) = 0 ] && ends=""
  check "random manifest (seed $seed)" "$lines" "$ends"
done

# Programs are started per pass and per folder, not per file (every program costs on a busy build
# machine): installing the same folders with 2 or 40 files each starts as many, the first time and
# when everything is in place. Each program the installer starts is logged by a stand-in first on
# its PATH.
spy="$work/spy"
mkdir -p "$spy"
for p in sha256sum cp mv mkdir realpath find rm cmp cut dirname xargs cat; do
  real=$(command -v "$p") || continue
  printf '#!/bin/sh\necho %s >>"%s/log"\nexec %s "$@"\n' "$p" "$spy" "$real" >"$spy/$p"
  chmod +x "$spy/$p"
done
programs() {
  local many="$work/many/Quillmark" i runs=""
  rm -rf "$work/many" "$work/counted"
  mkdir -p "$many/Kelpa Sounds/Factory/Kit" "$many/Kelpa Presets/Factory"
  for ((i = 0; i < $1; i++)); do
    echo "s$i" >"$many/Kelpa Sounds/Factory/Kit/s$i.blob"
    echo "p$i" >"$many/Kelpa Presets/Factory/p$i.kelpa"
  done
  for _ in fresh again; do
    : >"$spy/log"
    XDG_DATA_HOME="$work/counted" PATH="$spy:$PATH" "$installer" "$work/many" >/dev/null
    [ "$(ls "$work/counted/Quillmark/Kelpa Sounds/Factory/Kit" | wc -l)" = "$1" ] || fail "not all of $1 installed"
    runs+="$(wc -l <"$spy/log") "
  done
  echo "$runs"
}
few=$(programs 2) many=$(programs 40)
[ "$few" = "$many" ] || fail "programs started grow with the files: $few for 2 files a folder, $many for 40"

# Without XDG_DATA_HOME (or with a relative one) the home folder's data folder is used.
XDG_DATA_HOME=relative "$installer" "$work/stage" >/dev/null
[ -f "$HOME/.local/share/Quillmark/Kelpa Sounds/Factory/Kit/snare a.blob" ] || fail "home data folder"
[ ! -e relative ] || fail "relative folder used"
echo "1 passed, 0 failed"
