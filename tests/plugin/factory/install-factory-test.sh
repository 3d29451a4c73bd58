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

# The ways a run can fail, and what each check decides. Every case starts from an installed
# library (the kick, the snare, a preset and the theme) and leaves no temporary file. Stand-ins
# first on the PATH play what root's permissions cannot: a file sha256sum cannot read, a copy
# that comes out short while cp says it worked, and a move into place that fails.
echo kick2 >"$stage/Kelpa Sounds/Factory/Kit/kick a.blob"
echo snare2 >"$stage/Kelpa Sounds/Factory/Kit/snare a.blob"
kit="$user/Kelpa Sounds/Factory/Kit"
shim="$work/shim"
mkdir -p "$shim"
{
  echo '#!/usr/bin/env bash'
  echo '# sha256sum that cannot read the file $UNREADABLE names, as without read permission.'
  echo 'args=() files=0 status=0'
  echo 'for a in "$@"; do'
  echo '  if [ "$a" = "${UNREADABLE:-}" ]; then echo "sha256sum: $a: Permission denied" >&2; status=1; continue; fi'
  echo '  args+=("$a"); [[ "$a" != /* ]] || files=$((files + 1))'
  echo 'done'
  echo "[ \"\$files\" = 0 ] || $(command -v sha256sum) \"\${args[@]}\" || status=\$?"
  echo 'exit "$status"'
} >"$shim/sha256sum"
{
  echo '#!/usr/bin/env bash'
  echo '# mv that cannot move a file named $MV_FAIL (an I/O error), or finds a folder in the way of'
  echo '# one named $MV_DIR, made as it starts.'
  echo 'target=${!#} args=() sources=0 status=0'
  echo 'for a in "$@"; do'
  echo '  if [ "$a" != "$target" ] && [[ "$a" = /* ]]; then'
  echo '    base=${a##*/}'
  echo '    if [ "$base" = "${MV_FAIL:-}" ]; then echo "mv: cannot move $a: Input/output error" >&2; status=1; continue; fi'
  echo '    [ "$base" != "${MV_DIR:-}" ] || mkdir -p "$target/$base"'
  echo '    sources=$((sources + 1))'
  echo '  fi'
  echo '  args+=("$a")'
  echo 'done'
  echo "[ \"\$sources\" = 0 ] || $(command -v mv) \"\${args[@]}\" || status=\$?"
  echo 'exit "$status"'
} >"$shim/mv"
{
  echo '#!/usr/bin/env bash'
  echo '# cp whose copy of a file named $CP_SHORT comes out short, though it says it worked.'
  echo "$(command -v cp) \"\$@\" || exit"
  echo 'target=${!#}'
  echo '[ -z "${CP_SHORT:-}" ] || [ ! -f "$target/$CP_SHORT" ] || truncate -s 1 "$target/$CP_SHORT"'
} >"$shim/cp"
chmod +x "$shim/sha256sum" "$shim/mv" "$shim/cp"
fresh() { rm -rf "$work/data"; "$installer" "$work/stage" >/dev/null; }
# run <case> <VAR=value ...>: one run on the stage with those settings; sets status, and the run's
# output is in out and err. The limit only ends a run that hangs.
run() {
  local case=$1
  shift
  status=0
  timeout 60 env "$@" "$installer" "$work/stage" >"$work/out" 2>"$work/err" || status=$?
  [ "$status" != 124 ] || fail "$case: the run hung"
  [ -z "$(find "$work/data" -name '*.installing.*')" ] || fail "$case: temporary file left: $(find "$work/data" -name '*.installing.*')"
}
failed_with() {
  [ "$status" != 0 ] || fail "$1: a failed run reported success: $(<"$work/out")"
  grep -qF "$2" "$work/err" || fail "$1: not said: $2 (said: $(<"$work/err"))"
}
succeeded() {
  [ "$status" = 0 ] || fail "$1: the run failed ($status): $(<"$work/err")"
  grep -qF "$2" "$work/out" || fail "$1: not said: $2 (said: $(<"$work/out"))"
}
remembered() { grep -qxF "$2  $3" "$manifest" || fail "$1: $3 not remembered as $2: $(<"$manifest")"; }
kick_sum=$(sum "$stage/Kelpa Sounds/Factory/Kit/kick a.blob")
snare_sum=$(sum "$stage/Kelpa Sounds/Factory/Kit/snare a.blob")

# No library staged: nothing to do, said, and nothing made.
mkdir -p "$work/nothing"
status=0
XDG_DATA_HOME="$work/none" "$installer" "$work/nothing" >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 0 ] || fail "an empty staging folder failed the run"
grep -qF "No factory library in $work/nothing" "$work/err" || fail "an empty staging folder not said"
[ ! -e "$work/none" ] || fail "an empty staging folder made the data folder"

# A file of the user's where the data folder's own folder goes: the run stops, says so, and
# leaves the file as it was.
rm -rf "$work/data"
mkdir -p "$user"
echo mine >"$user/Kelpa Data"
run "a file named Kelpa Data"
failed_with "a file named Kelpa Data" "$user/Kelpa Data"
[ "$(<"$user/Kelpa Data")" = mine ] || fail "a file named Kelpa Data: the user's file changed"

# A folder of the user's where the manifest goes: the files are installed, but what was installed
# cannot be remembered, so the run fails and says so; the folder and what it holds stay.
rm -rf "$work/data"
mkdir -p "$manifest"
echo mine >"$manifest/notes"
run "a folder in place of the manifest"
failed_with "a folder in place of the manifest" "installation failed"
[ "$(ls -A "$manifest")" = notes ] && [ "$(<"$manifest/notes")" = mine ] ||
  fail "a folder in place of the manifest: its content changed: $(ls -A "$manifest")"
[ "$(<"$kit/kick a.blob")" = kick2 ] || fail "a folder in place of the manifest: files not installed"
rm -rf "$manifest"
run "after the manifest's place is free"
succeeded "after the manifest's place is free" "0 files installed"
remembered "after the manifest's place is free" "$kick_sum" "Kelpa Sounds/Factory/Kit/kick a.blob"

# What stands where an installed file goes and cannot be read as a file (a folder; a named pipe,
# and one the manifest does not name; a file without read permission) counts as the user's: it is
# kept, untouched, and what was installed there before stays remembered, so that the file is
# updated once it can be read again.
for what in folder pipe unreadable; do
  fresh
  echo kick3 >"$stage/Kelpa Sounds/Factory/Kit/kick a.blob"
  settings=()
  case $what in
    folder) rm "$kit/kick a.blob"; mkdir "$kit/kick a.blob"; echo mine >"$kit/kick a.blob/inside" ;;
    pipe) rm "$kit/kick a.blob" "$manifest"; mkfifo "$kit/kick a.blob" ;; # and never installed by us
    unreadable) settings=(PATH="$shim:$PATH" UNREADABLE="$kit/kick a.blob") ;;
  esac
  run "a $what in place of the kick" ${settings[@]+"${settings[@]}"}
  succeeded "a $what in place of the kick" "0 files installed, 1 changed by the user kept"
  [ "$what" = pipe ] || remembered "a $what in place of the kick" "$kick_sum" "Kelpa Sounds/Factory/Kit/kick a.blob"
  case $what in
    folder) [ "$(<"$kit/kick a.blob/inside")" = mine ] || fail "the user's folder changed" ;;
    pipe) [ -p "$kit/kick a.blob" ] || fail "the user's pipe replaced" ;;
    unreadable) [ "$(<"$kit/kick a.blob")" = kick2 ] || fail "a file that could not be read was replaced"
      run "the kick readable again"
      succeeded "the kick readable again" "1 files installed, 0 changed by the user kept"
      [ "$(<"$kit/kick a.blob")" = kick3 ] || fail "the kick readable again: not updated" ;;
  esac
  echo kick2 >"$stage/Kelpa Sounds/Factory/Kit/kick a.blob"
done

# A link where a file goes is skipped, and neither it nor what it names changes.
fresh
echo kick3 >"$stage/Kelpa Sounds/Factory/Kit/kick a.blob"
echo mine >"$work/data/target"
rm "$kit/kick a.blob"
ln -s "$work/data/target" "$kit/kick a.blob"
run "a link in place of the kick"
succeeded "a link in place of the kick" "0 files installed, 0 changed by the user kept"
grep -qF "Skipping Kelpa Sounds/Factory/Kit/kick a.blob: a link" "$work/err" || fail "a link: not said"
[ -L "$kit/kick a.blob" ] && [ "$(<"$work/data/target")" = mine ] || fail "a link or what it names changed"
echo kick2 >"$stage/Kelpa Sounds/Factory/Kit/kick a.blob"

# A staged file that cannot be read is not installed: the run fails and says which, the old file
# stays whole and remembered, and the next run installs it.
fresh
echo snare3 >"$stage/Kelpa Sounds/Factory/Kit/snare a.blob"
run "a staged file that cannot be read" PATH="$shim:$PATH" UNREADABLE="$stage/Kelpa Sounds/Factory/Kit/snare a.blob"
failed_with "a staged file that cannot be read" "Could not install Kelpa Sounds/Factory/Kit/snare a.blob"
grep -qF "1 files could not be installed" "$work/err" || fail "a staged file that cannot be read: count"
[ "$(<"$kit/snare a.blob")" = snare2 ] || fail "a staged file that cannot be read: the old file changed"
remembered "a staged file that cannot be read" "$snare_sum" "Kelpa Sounds/Factory/Kit/snare a.blob"
run "the staged file readable again"
succeeded "the staged file readable again" "1 files installed"
[ "$(<"$kit/snare a.blob")" = snare3 ] || fail "the staged file readable again: not installed"
echo snare2 >"$stage/Kelpa Sounds/Factory/Kit/snare a.blob"

# A file of the user's where a target folder goes: no copy can be made there, so that folder's
# files are not installed (said, and the run fails), the file stays, and the rest is installed.
rm -rf "$work/data"
mkdir -p "$user/Kelpa Sounds/Factory"
echo mine >"$kit"
run "a file in place of a folder"
failed_with "a file in place of a folder" "2 files could not be installed (2 installed"
grep -qF "Could not install Kelpa Sounds/Factory/Kit/kick a.blob" "$work/err" || fail "a file in place of a folder: which"
[ "$(<"$kit")" = mine ] || fail "a file in place of a folder: the user's file changed"
[ "$(<"$user/Kelpa Presets/Factory/Kit One.kelpa")" = kit2 ] || fail "a file in place of a folder: the rest"

# A copy that comes out short though cp says it worked is not moved into place.
fresh
echo snare3 >"$stage/Kelpa Sounds/Factory/Kit/snare a.blob"
run "a short copy" PATH="$shim:$PATH" CP_SHORT="snare a.blob"
failed_with "a short copy" "Could not install Kelpa Sounds/Factory/Kit/snare a.blob"
[ "$(<"$kit/snare a.blob")" = snare2 ] || fail "a short copy: the old file changed"
remembered "a short copy" "$snare_sum" "Kelpa Sounds/Factory/Kit/snare a.blob"
run "a short copy, the next run"
[ "$status" = 0 ] && [ "$(<"$kit/snare a.blob")" = snare3 ] || fail "a short copy: not completed by the next run"
echo snare2 >"$stage/Kelpa Sounds/Factory/Kit/snare a.blob"

# The move into place fails for one file (an I/O error) while the others in its folder move:
# that file is not counted as installed, the old one stays whole and remembered, and the next
# run completes the update.
fresh
echo kick3 >"$stage/Kelpa Sounds/Factory/Kit/kick a.blob"
echo snare3 >"$stage/Kelpa Sounds/Factory/Kit/snare a.blob"
run "a move that fails" PATH="$shim:$PATH" MV_FAIL="snare a.blob"
failed_with "a move that fails" "1 files could not be installed (1 installed"
grep -qF "Could not install Kelpa Sounds/Factory/Kit/snare a.blob" "$work/err" || fail "a move that fails: which"
[ "$(<"$kit/snare a.blob")" = snare2 ] || fail "a move that fails: the old file changed"
[ "$(<"$kit/kick a.blob")" = kick3 ] || fail "a move that fails: the other file not installed"
remembered "a move that fails" "$snare_sum" "Kelpa Sounds/Factory/Kit/snare a.blob"
remembered "a move that fails" "$(sum "$kit/kick a.blob")" "Kelpa Sounds/Factory/Kit/kick a.blob"
run "a move that fails, the next run"
[ "$status" = 0 ] && [ "$(<"$kit/snare a.blob")" = snare3 ] || fail "a move that fails: not completed by the next run"

# A folder appears where a new file goes before it is moved into place: the move fails there,
# the folder stays as it is, and the file is neither counted nor remembered.
fresh
echo tom1 >"$stage/Kelpa Sounds/Factory/Kit/tom.blob"
run "a folder in the way of a move" PATH="$shim:$PATH" MV_DIR="tom.blob"
failed_with "a folder in the way of a move" "Could not install Kelpa Sounds/Factory/Kit/tom.blob"
[ -d "$kit/tom.blob" ] && [ -z "$(ls -A "$kit/tom.blob")" ] || fail "a folder in the way of a move: it changed"
grep -qF "Kit/tom.blob" "$manifest" && fail "a folder in the way of a move: remembered as installed"
rm -r "$kit/tom.blob" "$stage/Kelpa Sounds/Factory/Kit/tom.blob"
echo kick2 >"$stage/Kelpa Sounds/Factory/Kit/kick a.blob"
echo snare2 >"$stage/Kelpa Sounds/Factory/Kit/snare a.blob"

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
