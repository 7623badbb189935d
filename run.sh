#!/usr/bin/env bash
# Builds tsh and runs the demo script against the built-in simulated server.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$top"
"$top/scripts/setup.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cd examples
KELVAPATH="$top/build" "$top/build/bin/tsh" demo.tsh "$@"
