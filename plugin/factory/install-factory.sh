#!/usr/bin/env bash
# Installs the generated factory library for the user who runs the build:
#   install-factory.sh <staging folder>    (the build's factory/ folder)
# Copies <staging>/Quillmark/{Kelpa Sounds,Kelpa Presets}/Factory/ and the default theme
# (Kelpa Data/Theme/Default.txt) into the user's data folder (${XDG_DATA_HOME:-$HOME/.local/share}/
# Quillmark/, as the plug-in finds it). A file the user has changed since it was installed is kept;
# the checksums of what was installed are remembered in "Kelpa Data/factory-installed.sha256".
# Nothing is written outside the user's data folder. A file counts as installed only once it is
# whole in place: a copy that fails (a full disk) leaves no partial file and is not remembered,
# the run says so and exits non-zero, and the next run completes it.
set -euo pipefail
staging=${1:?usage: install-factory.sh <staging folder>}
src="$staging/Quillmark"
[ -d "$src" ] || { echo "No factory library in $staging" >&2; exit 0; }

base=${XDG_DATA_HOME:-}
case "$base" in /*) ;; *) base="${HOME:?}/.local/share" ;; esac
maker="$base/Quillmark"
mkdir -p "$maker/Kelpa Data"
root=$(realpath -e "$maker")
manifest="$maker/Kelpa Data/factory-installed.sha256"

# The new manifest is written beside the old one and renamed over it, so that it is whole too.
new_manifest="$manifest.installing.$$"
tmp="" reported=""
trap 'status=$?; rm -f "$new_manifest" ${tmp:+"$tmp"}
      [ "$status" = 0 ] || [ -n "$reported" ] ||
        echo "Factory library: installation failed; run it again once the cause is fixed" >&2' EXIT

# The manifest is ours, but it lives among the user's files: a line that is not a checksum, two
# spaces and a path (an edit, a cut write) is skipped, so the file it would name counts as not
# installed by us and a change to it is kept. No manifest can make a run fail; this run rewrites it.
declare -A installed=()
if [ -f "$manifest" ] && [ -r "$manifest" ]; then
  # Bytes, not characters: in a UTF-8 locale a stray lead byte would swallow the line feed after it.
  while LC_ALL=C IFS= read -r line || [ -n "$line" ]; do
    sum=${line:0:64} path=${line:66}
    case "$sum" in *[!0123456789abcdef]*) continue ;; esac
    [ "${#sum}" = 64 ] && [ "${line:64:2}" = "  " ] && [ -n "$path" ] || continue
    installed["$path"]=$sum
  done <"$manifest" 2>/dev/null || true
fi
: >"$new_manifest"
copied=0 kept=0 failed=0
while IFS= read -r -d '' file; do
  rel=${file#"$src/"}
  dest="$maker/$rel"
  sum=$(sha256sum "$file" | cut -c1-64)
  # Never through a link out of the data folder: the nearest existing folder above the file must
  # lie inside it before anything is created.
  dir=$(dirname "$dest")
  while [ ! -e "$dir" ]; do dir=$(dirname "$dir"); done
  dir=$(realpath -e "$dir")
  case "$dir/" in "$root"/*) ;; *) echo "Skipping $rel: outside $root" >&2; continue ;; esac
  if [ -L "$dest" ]; then
    echo "Skipping $rel: a link" >&2
    continue
  fi
  if [ -e "$dest" ]; then
    have=$(sha256sum "$dest" | cut -c1-64)
    if [ "$have" = "$sum" ]; then
      printf '%s  %s\n' "$sum" "$rel" >>"$new_manifest"
      continue
    fi
    if [ "${installed[$rel]:-}" != "$have" ]; then
      # Changed by the user (or never ours): keep it, and keep remembering what we installed.
      [ -n "${installed[$rel]:-}" ] && printf '%s  %s\n' "${installed[$rel]}" "$rel" >>"$new_manifest"
      kept=$((kept + 1))
      continue
    fi
  fi
  tmp="$dest.installing.$$"
  if mkdir -p "$(dirname "$dest")" && cp -- "$file" "$tmp" 2>/dev/null && cmp -s -- "$file" "$tmp" &&
    mv -f -- "$tmp" "$dest"; then
    printf '%s  %s\n' "$sum" "$rel" >>"$new_manifest"
    copied=$((copied + 1))
  else
    rm -f -- "$tmp"
    echo "Could not install $rel" >&2
    # What was installed before is still in place: remember it, so that the next run updates it.
    [ -n "${installed[$rel]:-}" ] && printf '%s  %s\n' "${installed[$rel]}" "$rel" >>"$new_manifest"
    failed=$((failed + 1))
  fi
  tmp=""
done < <(find "$src/Kelpa Sounds/Factory" "$src/Kelpa Presets/Factory" "$src/Kelpa Data/Theme" -type f -print0 2>/dev/null)
mv -f "$new_manifest" "$manifest"
if [ "$failed" -gt 0 ]; then
  echo "Factory library: $failed files could not be installed ($copied installed, $kept changed by the user kept," \
    "in $maker); run it again once the cause is fixed" >&2
  reported=1
  exit 1
fi
echo "Factory library: $copied files installed, $kept changed by the user kept, in $maker"
