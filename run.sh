#!/usr/bin/env bash
# Builds tsh and runs the demo script against the built-in simulated server.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$top"
"$top/scripts/setup.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The demo spools into the current directory: a private one, removed at the end.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
KELVAPATH="$top/build" "$top/build/bin/tsh" "$top/examples/demo.tsh" "$@"
