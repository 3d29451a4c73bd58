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
#
# Programs are started per pass and per folder, never per file: one checksum pass over the staged
# files, one over the installed ones, one over the copies, one mkdir; per target folder one
# realpath, one cp and one mv. A build machine under load pays dearly for every process.
set -euo pipefail
staging=${1:?usage: install-factory.sh <staging folder>}
src="$staging/Quillmark"
[ -d "$src" ] || { echo "No factory library in $staging" >&2; exit 0; }

base=${XDG_DATA_HOME:-}
case "$base" in /*) ;; *) base="${HOME:?}/.local/share" ;; esac
maker="$base/Quillmark"
[ -d "$maker/Kelpa Data" ] || mkdir -p "$maker/Kelpa Data"
root=$(realpath -e "$maker")
manifest="$maker/Kelpa Data/factory-installed.sha256"

# The new manifest is written beside the old one and renamed over it, so that it is whole too.
# Copies are made in a hidden folder inside their target folder (the same file system, so the
# final rename replaces a file in one step) that goes when the run ends, however it ends.
new_manifest="$manifest.installing.$$"
temp_name=".installing.$$"
temps=() reported=""
leftovers() {
  local left=() t
  for t in "$new_manifest" ${temps[@]+"${temps[@]}"}; do [ ! -e "$t" ] || left+=("$t"); done
  [ "${#left[@]}" = 0 ] || rm -rf -- "${left[@]}"
}
trap 'status=$?; leftovers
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

# Checksums of many files in one pass: sets the array named $1 from path to checksum for every
# path that could be read. -z ends each record with a NUL and leaves names unescaped.
checksums() {
  local -n sums=$1
  shift
  [ "$#" -gt 0 ] || return 0
  local rec
  while IFS= read -r -d '' rec; do
    sums["${rec:66}"]=${rec:0:64}
  done < <(LC_ALL=C sha256sum -z -- "$@" 2>/dev/null || true)
}

# The staged files, in the order find gives them.
staged=()
while IFS= read -r -d '' file; do
  staged+=("$file")
done < <(find "$src/Kelpa Sounds/Factory" "$src/Kelpa Presets/Factory" "$src/Kelpa Data/Theme" -type f -print0 \
  2>/dev/null || true)
declare -A want=() have=() safe=()
checksums want ${staged[@]+"${staged[@]}"}

# Never through a link out of the data folder: the nearest existing folder above a file must lie
# inside it before anything is created. Judged once per target folder.
inside() {
  local folder=$1 dir=$1
  if [ -z "${safe[$folder]+set}" ]; then
    while [ -n "$dir" ] && [ ! -e "$dir" ]; do dir=${dir%/*}; done
    dir=$(realpath -e -- "${dir:-/}")
    case "$dir/" in "$root"/*) safe[$folder]=1 ;; *) safe[$folder]=0 ;; esac
  fi
  [ "${safe[$folder]}" = 1 ]
}

present=() candidates=()
for file in ${staged[@]+"${staged[@]}"}; do
  rel=${file#"$src/"}
  dest="$maker/$rel"
  if ! inside "${dest%/*}"; then
    echo "Skipping $rel: outside $root" >&2
    continue
  fi
  if [ -L "$dest" ]; then
    echo "Skipping $rel: a link" >&2
    continue
  fi
  candidates+=("$file")
  # Only a regular file is read for its checksum: a named pipe would hold the run forever, and
  # whatever else stands in a file's place counts as the user's.
  [ ! -f "$dest" ] || present+=("$dest")
done
checksums have ${present[@]+"${present[@]}"}

: >"$new_manifest"
remember() { printf '%s  %s\n' "$1" "$2" >>"$new_manifest"; }
copied=0 kept=0 failed=0
declare -A copies=()  # target folder -> the indices in candidates of the files to copy there
folders=()
for i in "${!candidates[@]}"; do
  file=${candidates[$i]}
  rel=${file#"$src/"}
  dest="$maker/$rel"
  sum=${want[$file]:-}
  if [ -z "$sum" ]; then
    echo "Could not install $rel" >&2
    [ -n "${installed[$rel]:-}" ] && remember "${installed[$rel]}" "$rel"
    failed=$((failed + 1))
    continue
  fi
  if [ -e "$dest" ]; then
    current=${have[$dest]:-}
    if [ "$current" = "$sum" ]; then
      remember "$sum" "$rel"
      continue
    fi
    if [ -z "$current" ] || [ "${installed[$rel]:-}" != "$current" ]; then
      # Changed by the user (or never ours): keep it, and keep remembering what we installed.
      [ -n "${installed[$rel]:-}" ] && remember "${installed[$rel]}" "$rel"
      kept=$((kept + 1))
      continue
    fi
  fi
  folder=${dest%/*}
  [ -n "${copies[$folder]+set}" ] || folders+=("$folder")
  copies[$folder]+="$i "
done

# Copy each folder's files into its hidden folder at once; only copies whole by their checksum
# are renamed into place.
made=()
# The files of candidates whose indices are listed in $1.
files_of() {
  files=()
  local i
  for i in $1; do files+=("${candidates[$i]}"); done
}
for folder in ${folders[@]+"${folders[@]}"}; do temps+=("$folder/$temp_name"); done
[ "${#temps[@]}" = 0 ] || mkdir -p -- "${temps[@]}" 2>/dev/null || true
for folder in ${folders[@]+"${folders[@]}"}; do
  files_of "${copies[$folder]}"
  if [ -d "$folder/$temp_name" ]; then
    cp -- "${files[@]}" "$folder/$temp_name/" 2>/dev/null || true
    for file in "${files[@]}"; do made+=("$folder/$temp_name/${file##*/}"); done
  fi
done
declare -A whole=()
checksums whole ${made[@]+"${made[@]}"}
for folder in ${folders[@]+"${folders[@]}"}; do
  files_of "${copies[$folder]}"
  ready=()
  for file in "${files[@]}"; do
    tmp="$folder/$temp_name/${file##*/}"
    [ "${whole[$tmp]:-}" = "${want[$file]}" ] && ready+=("$tmp")
  done
  [ "${#ready[@]}" = 0 ] || mv -f -- "${ready[@]}" "$folder/" 2>/dev/null || true
  for file in "${files[@]}"; do
    rel=${file#"$src/"}
    tmp="$folder/$temp_name/${file##*/}"
    if [ "${whole[$tmp]:-}" = "${want[$file]}" ] && [ ! -e "$tmp" ]; then
      remember "${want[$file]}" "$rel"
      copied=$((copied + 1))
    else
      echo "Could not install $rel" >&2
      # What was installed before is still in place: remember it, so that the next run updates it.
      [ -n "${installed[$rel]:-}" ] && remember "${installed[$rel]}" "$rel"
      failed=$((failed + 1))
    fi
  done
done
mv -fT -- "$new_manifest" "$manifest"
leftovers
if [ "$failed" -gt 0 ]; then
  echo "Factory library: $failed files could not be installed ($copied installed, $kept changed by the user kept," \
    "in $maker); run it again once the cause is fixed" >&2
  reported=1
  exit 1
fi
echo "Factory library: $copied files installed, $kept changed by the user kept, in $maker"
