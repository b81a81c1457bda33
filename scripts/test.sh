#!/usr/bin/env bash
# Builds and runs the whole test suite in a private session: its own D-Bus
# session bus, an unlocked keyring, no display, and a fresh HOME.
#   scripts/test.sh                 plain build in ./build
#   ZIB_SANITIZE=1 scripts/test.sh  address and undefined-behaviour sanitizers in ./build-asan
#   scripts/test.sh -R json         extra arguments go to ctest
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ "${ZIB_SANITIZE:-0}" = 1 ]; then
  build_dir=${BUILD_DIR:-$here/build-asan}
  cmake_args=(-DZIB_SANITIZE=ON -DZIB_BENCHMARKS=OFF)
  export LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
else
  build_dir=${BUILD_DIR:-$here/build}
  cmake_args=()
fi

# A compiler cache, where the machine has one, makes rebuilds in other checkouts cheap.
if command -v ccache >/dev/null 2>&1; then
  cmake_args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${cmake_args[@]}"
fi
cmake --build "$build_dir" --parallel

exec dbus-run-session -- bash "$here/scripts/test-session.sh" "$build_dir" "$@"
