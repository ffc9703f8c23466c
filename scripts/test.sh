#!/usr/bin/env bash
# Builds Mnemora with its tests and runs every test, headless.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${MNEMORA_BUILD_DIR:-$here/build}"

MNEMORA_BUILD_DIR="$build_dir" "$here/scripts/build.sh" -DMNEMORA_BUILD_TESTS=ON
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)"
