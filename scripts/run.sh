#!/usr/bin/env bash
# Builds Mnemora and starts it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${MNEMORA_BUILD_DIR:-$here/build}"

MNEMORA_BUILD_DIR="$build_dir" "$here/scripts/build.sh"
exec "$build_dir/mnemora"
