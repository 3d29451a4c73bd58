#!/usr/bin/env bash
# The factory installer: new files are installed, files the user changed are kept, files the
# build changed are updated, and nothing is written through a link out of the data folder.
#   install-factory-test.sh <install-factory.sh>
set -euo pipefail
installer=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

stage="$work/stage/Quillmark"
mkdir -p "$stage/Kelpa Sounds/Factory/Kit" "$stage/Kelpa Presets/Factory"
echo kick1 >"$stage/Kelpa Sounds/Factory/Kit/kick a.blob"
echo snare1 >"$stage/Kelpa Sounds/Factory/Kit/snare a.blob"
echo kit1 >"$stage/Kelpa Presets/Factory/Kit One.kelpa"
export XDG_DATA_HOME="$work/data" HOME="$work/home"
user="$XDG_DATA_HOME/Quillmark"

"$installer" "$work/stage" >/dev/null
[ "$(cat "$user/Kelpa Sounds/Factory/Kit/kick a.blob")" = kick1 ] || fail "not installed"
[ "$(cat "$user/Kelpa Presets/Factory/Kit One.kelpa")" = kit1 ] || fail "preset not installed"

# The user edits one file; the build changes all three.
echo mine >"$user/Kelpa Sounds/Factory/Kit/kick a.blob"
echo kick2 >"$stage/Kelpa Sounds/Factory/Kit/kick a.blob"
echo snare2 >"$stage/Kelpa Sounds/Factory/Kit/snare a.blob"
echo kit2 >"$stage/Kelpa Presets/Factory/Kit One.kelpa"
"$installer" "$work/stage" >/dev/null
[ "$(cat "$user/Kelpa Sounds/Factory/Kit/kick a.blob")" = mine ] || fail "user's file overwritten"
[ "$(cat "$user/Kelpa Sounds/Factory/Kit/snare a.blob")" = snare2 ] || fail "not updated"
[ "$(cat "$user/Kelpa Presets/Factory/Kit One.kelpa")" = kit2 ] || fail "preset not updated"
# ... and stays kept on the next run.
"$installer" "$work/stage" >/dev/null
[ "$(cat "$user/Kelpa Sounds/Factory/Kit/kick a.blob")" = mine ] || fail "user's file overwritten later"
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
[ "$(cat "$user/Kelpa Data/Theme/Default.txt")" = "color_main: 112233" ] || fail "theme not installed"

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
grep -q "2 files could not be installed" "$work/err" || fail "failure not reported: $(cat "$work/err")"
[ -z "$(find "$user" -name '*.installing.*')" ] || fail "partial file left"
[ "$(cat "$user/Kelpa Sounds/Factory/Kit/snare a.blob")" = snare2 ] || fail "old file not kept whole"
[ ! -e "$user/Kelpa Sounds/Factory/Kit/new big.blob" ] || fail "partial new file left"
[ "$(cat "$user/Kelpa Sounds/Factory/Kit/tom.blob")" = tom1 ] || fail "small file not installed"
"$installer" "$work/stage" >/dev/null || fail "second run failed"
cmp -s "$stage/Kelpa Sounds/Factory/Kit/snare a.blob" "$user/Kelpa Sounds/Factory/Kit/snare a.blob" ||
  fail "update not completed by the next run"
cmp -s "$stage/Kelpa Sounds/Factory/Kit/new big.blob" "$user/Kelpa Sounds/Factory/Kit/new big.blob" ||
  fail "new file not completed by the next run"
rm "$stage/Kelpa Sounds/Factory/Kit/new big.blob" "$stage/Kelpa Sounds/Factory/Kit/tom.blob"
echo snare2 >"$stage/Kelpa Sounds/Factory/Kit/snare a.blob"

# Without XDG_DATA_HOME (or with a relative one) the home folder's data folder is used.
XDG_DATA_HOME=relative "$installer" "$work/stage" >/dev/null
[ -f "$HOME/.local/share/Quillmark/Kelpa Sounds/Factory/Kit/snare a.blob" ] || fail "home data folder"
[ ! -e relative ] || fail "relative folder used"
echo "1 passed, 0 failed"
