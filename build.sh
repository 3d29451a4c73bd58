#!/usr/bin/env bash
# Kelpa's one set-up and build script for Debian 12 (run as root, or with sudo at hand).
#   ./build.sh        install missing packages, build everything, install the plug-in
#   ./build.sh test   the same, then run the whole test suite
#   ./build.sh asan   build and test with AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/)
#   ./build.sh tsan   build and test with ThreadSanitizer (build-tsan/)
set -euo pipefail
cd "$(dirname "$0")"
mode=${1:-build}
case "$mode" in build|test|asan|tsan) ;; *) echo "usage: $0 [test|asan|tsan]" >&2; exit 2 ;; esac

# Every package the build, the tests and the benchmarks need, one list per area.
mapfile -t wanted < <(cat .ci/packages.d/* | sed -e 's/#.*//' | tr -s ' \t' '\n' | grep -v '^$' | sort -u)
missing=()
for p in "${wanted[@]}"; do
  # Node.js from NodeSource brings its own npm, and Debian's npm package conflicts with it.
  if [ "$p" = npm ] && command -v npm >/dev/null; then continue; fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

dir=build
flags=()
# Suppressions name third-party libraries only (each with its reason); our own code is never
# suppressed.
supp="$PWD/.ci/sanitizers"
if [ "$mode" = asan ]; then
  dir=build-asan
  flags=(-DKELPA_SANITIZE=ON -DKELPA_BENCH=OFF)
  export UBSAN_OPTIONS="print_stacktrace=1 ${UBSAN_OPTIONS:-}"
  # GCC 12's leak checker reads a dynamic TLS block (LLVM's, which llvmpipe touches on the thread
  # that draws) that ASan's malloc placed 16 bytes into a page as glibc's header, and its tracer
  # then scans a made-up range and dies at exit ("Tracer caught signal 11"), as the heap's layout
  # happens to fall. Without that interception the blocks are still found through the thread's
  # vector of them, itself reached from the static TLS the checker scans.
  export ASAN_OPTIONS="intercept_tls_get_addr=0 ${ASAN_OPTIONS:-}"
fi
if [ "$mode" = tsan ]; then
  dir=build-tsan
  flags=(-DKELPA_TSAN=ON -DKELPA_BENCH=OFF)
  # Reports fail the run; the tests' own threads are the audio and UI threads of a host.
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$supp/tsan.supp ${TSAN_OPTIONS:-}"
fi
cmake -S . -B "$dir" -G Ninja "${flags[@]}"
cmake --build "$dir"

if [ "$mode" = build ] || [ "$mode" = test ]; then
  if [ -d "$dir/Kelpa.vst3" ]; then
    mkdir -p "$HOME/.vst3"
    rm -rf "$HOME/.vst3/Kelpa.vst3"
    cp -r "$dir/Kelpa.vst3" "$HOME/.vst3/"
    echo "Installed $HOME/.vst3/Kelpa.vst3"
  fi
  # The factory sounds and presets, into the user's data folder (files the user changed are kept).
  plugin/factory/install-factory.sh "$dir/factory"
fi

if [ "$mode" = test ] || [ "$mode" = asan ] || [ "$mode" = tsan ]; then
  ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
fi
