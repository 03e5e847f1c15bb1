#!/usr/bin/env bash
# Installs what is missing, builds, and plays the tune on the default sound output.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh play
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" >/dev/null
exec build/vellomar
