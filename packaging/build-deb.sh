#!/usr/bin/env bash
# Builds the Debian package of tsh and proves it on a brand-new machine: a Release build
# in build-deb/, `cpack -G DEB` there, lintian on the package, then a minimal Debian 12
# root made with mmdebstrap in which check-package.sh installs the package with apt-get
# and runs it.
# Usage (as root, from anywhere): packaging/build-deb.sh [--keep]   (--keep leaves the
# root in place). Prints PASS/FAIL lines; exits non-zero on a failure. Takes minutes.
set -uo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$top/build-deb
keep=0; [[ ${1:-} == --keep ]] && keep=1
logs=$(mktemp -d "${TMPDIR:-/tmp}/tsh-deb-logs.XXXXXX")

fail() {
    echo "FAIL: $1"
    [[ -n ${2:-} ]] && tail -n 30 "$2" | sed 's/^/    | /'
    echo "build-deb: FAIL (logs in $logs)"
    exit 1
}

[[ $(id -u) -eq 0 ]] || { echo "build-deb: run as root (mmdebstrap, chroot)"; exit 2; }

# dpkg-shlibdeps (dpkg-dev) and file give the package its library dependencies; lintian
# checks the package against Debian's rules.
tools=(dpkg-dev file lintian mmdebstrap)
missing=()
for p in "${tools[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$logs/tools.log" 2>&1 \
        || fail "installing ${missing[*]}" "$logs/tools.log"
fi

# The Release build, configured by the project's set-up (which also installs the build's
# packages); no unit tests: ./test.sh runs those.
"$top/scripts/setup.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DTSH_TESTS=OFF \
    >"$logs/build.log" 2>&1 || fail "Release build in $build" "$logs/build.log"
echo "PASS: Release build in $build"

rm -f "$build"/tsh_*.deb
(cd "$build" && cpack -G DEB) >"$logs/cpack.log" 2>&1 || fail "cpack -G DEB" "$logs/cpack.log"
debs=("$build"/tsh_*.deb)
[[ -f ${debs[0]} ]] || fail "cpack made no tsh_*.deb" "$logs/cpack.log"
deb=${debs[0]}
echo "PASS: cpack -G DEB made $(basename "$deb")"
dpkg-deb -f "$deb" Package Version Section Maintainer Depends | sed 's/^/    | /'

# lintian: an error fails the build; warnings are shown (docs/packaging.md says why each
# is left, and why the package overrides what it overrides).
lintian --fail-on error --display-level '>=warning' "$deb" >"$logs/lintian.log" 2>&1
lintian_status=$?
grep -E '^[EW]: ' "$logs/lintian.log" | sed 's/^/    | /'
((lintian_status == 0)) || fail "lintian finds errors in $(basename "$deb")" "$logs/lintian.log"
echo "PASS: lintian finds no error in $(basename "$deb")"

# A minimal Debian 12 root with this machine's package access, as
# /work/shared/tools/fresh-machine.sh makes it.
root=$(mktemp -d "${TMPDIR:-/tmp}/tsh-deb-root.XXXXXX")
cleanup() {
    if ((keep)); then
        echo "build-deb: the root is kept in $root"
    else
        rm -rf --one-file-system "$root"
    fi
}
trap cleanup EXIT
mmdebstrap --variant=apt bookworm "$root" </dev/null >"$logs/mmdebstrap.log" 2>&1 \
    || fail "mmdebstrap of a Debian 12 root" "$logs/mmdebstrap.log"
cp -a /etc/apt/apt.conf.d/. "$root/etc/apt/apt.conf.d/" 2>/dev/null
cp -a /etc/apt/sources.list.d/. "$root/etc/apt/sources.list.d/" 2>/dev/null
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null
echo "PASS: a fresh Debian 12 root in $root"

cp "$deb" "$top/packaging/check-package.sh" "$root/tmp/"
# The mounts live in a mount namespace of their own: they end with the check, whatever
# happens to it, so the root can be removed safely afterwards.
unshare --mount --propagation private -- bash -c '
    for m in proc sys dev dev/pts; do mount --bind "/$m" "$1/$m" || exit 1; done
    exec chroot "$1" /usr/bin/env -i HOME=/root LANG=C.UTF-8 \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        bash /tmp/check-package.sh "/tmp/$2"' bash "$root" "$(basename "$deb")" </dev/null
status=$?
if ((status == 0)); then
    echo "build-deb: PASS ($(basename "$deb"); logs in $logs)"
else
    echo "build-deb: FAIL (logs in $logs)"
fi
exit $status
