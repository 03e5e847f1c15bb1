#!/usr/bin/env bash
# Installs what is missing, builds the player (the programs-only build, preset release, into
# build-release/) and plays the tune on the default sound output.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh play
echo "Building the player into build-release/ (the first time takes a minute)..."
cmake --preset release >/dev/null
cmake --build --preset release --target vellomar -j "$(nproc)"
exec build-release/vellomar
