#!/usr/bin/env bash
# Set-up shared by run.sh and test.sh on a fresh Debian 12 machine: installs the
# packages the build and the tests need (as root, with apt-get), generates the test
# locales, then configures and builds the given build directory.
# Usage: scripts/setup.sh BUILD_DIR [extra cmake options...]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$1; shift

# clang's fuzzer and sanitizer runtimes (libclang-rt-14-dev) are only recommended by
# clang, so they are named here: --no-install-recommends would leave them out.
packages=(cmake ninja-build g++ flex bison libgtest-dev libgmock-dev nlohmann-json3-dev
          locales python3 python3-pexpect clang libclang-rt-14-dev libedit-dev groff-base
          man-db time)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -eq 0 ]]; then
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "setup: missing packages: ${missing[*]}" >&2
    echo "setup: run as root, or: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi

# The tests run in C.UTF-8, in one single-byte locale and in one multibyte locale whose
# second bytes can be ASCII (so searches must step whole characters).
ensure_locale() {  # name as glibc lists it, then the localedef arguments
  local listed=$1; shift
  locale -a 2>/dev/null | grep -qix "$listed" && return
  if [[ $(id -u) -eq 0 ]]; then
    localedef "$@" 2>/dev/null || echo "setup: could not generate $listed" >&2
  else
    echo "setup: locale $listed is missing; as root: localedef $*" >&2
  fi
}
ensure_locale en_US.iso88591 -i en_US -f ISO-8859-1 en_US.ISO-8859-1
ensure_locale zh_CN.gbk -i zh_CN -f GBK zh_CN.GBK

# Configures a new build directory, and an existing one again when the options given
# differ from those of its last configure (kept in a stamp file). An option no longer
# given keeps its cached value.
stamp=$build/tsh-setup-options.txt
options=$(printf '%s\n' "$@")
if [[ ! -f $build/build.ninja || ! -f $stamp || $(<"$stamp") != "$options" ]]; then
  cmake -S "$top" -B "$build" -G Ninja "$@" >/dev/null
  printf '%s\n' "$options" >"$stamp"
fi
cmake --build "$build" -- -j"$(nproc)"
