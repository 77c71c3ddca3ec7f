#!/usr/bin/env bash
# Makes the Debian package of both programs: a Release build in build-package/ for the /usr
# prefix, with Debian's hardening flags, without the tests and benchmarks, then "cpack -G DEB".
# Prints the path of the .deb on its last line; install it with
#
#   apt install ./build-package/soundmeters_VERSION_ARCH.deb
#
# Set-up (tools/setup.sh) is left to the caller. METERS_WERROR=ON makes every warning an error
# (the test command sets it).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${PACKAGE_BUILD:-build-package}

# The compiler and linker flags that Debian builds its own packages with (stack protector,
# fortified functions, read-only relocations, immediate binding, position-independent code).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DMETERS_BUILD_TESTS=OFF -DMETERS_BUILD_BENCH=OFF -DMETERS_BUILD_FUZZ=OFF \
  -DMETERS_SANITIZE= -DMETERS_WERROR="${METERS_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >cpack.log) || {
  cat "$build/cpack.log" >&2
  exit 1
}
ls "$PWD/$build"/*.deb
