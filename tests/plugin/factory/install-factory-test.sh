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

# Without XDG_DATA_HOME (or with a relative one) the home folder's data folder is used.
XDG_DATA_HOME=relative "$installer" "$work/stage" >/dev/null
[ -f "$HOME/.local/share/Quillmark/Kelpa Sounds/Factory/Kit/snare a.blob" ] || fail "home data folder"
[ ! -e relative ] || fail "relative folder used"
echo "1 passed, 0 failed"
