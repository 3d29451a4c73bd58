#!/usr/bin/env bash
# Installs the generated factory library for the user who runs the build:
#   install-factory.sh <staging folder>    (the build's factory/ folder)
# Copies <staging>/Quillmark/{Kelpa Sounds,Kelpa Presets}/Factory/ into the user's data folder
# (${XDG_DATA_HOME:-$HOME/.local/share}/Quillmark/, as the plug-in finds it). A file the user has
# changed since it was installed is kept; the checksums of what was installed are remembered in
# "Kelpa Data/factory-installed.sha256". Nothing is written outside the user's data folder.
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
declare -A installed=()
if [ -f "$manifest" ]; then
  while IFS= read -r line; do
    installed["${line:66}"]="${line:0:64}"
  done <"$manifest"
fi

new_manifest=$(mktemp)
trap 'rm -f "$new_manifest"' EXIT
copied=0 kept=0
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
  mkdir -p "$(dirname "$dest")"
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
  cp "$file" "$tmp" && mv -f "$tmp" "$dest"
  printf '%s  %s\n' "$sum" "$rel" >>"$new_manifest"
  copied=$((copied + 1))
done < <(find "$src/Kelpa Sounds/Factory" "$src/Kelpa Presets/Factory" -type f -print0 2>/dev/null)
mv -f "$new_manifest" "$manifest"
trap - EXIT
echo "Factory library: $copied files installed, $kept changed by the user kept, in $maker"
