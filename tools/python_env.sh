#!/usr/bin/env bash
# Sourced by the set-up scripts: finding an interpreter, the C++ headers
# the build needs (GMP's, doctest's), clang.

# python3.X on PATH, else the one pyenv installed without putting it on PATH.
find_python() {
    local version=$1 candidate
    if "python$version" -c 'import sys' >/dev/null 2>&1; then
        command -v "python$version"
        return
    fi
    for candidate in "${PYENV_ROOT:-$HOME/.pyenv}"/versions/"$version".*/bin/python"$version"; do
        if [ -x "$candidate" ]; then
            echo "$candidate"
            return
        fi
    done
    echo "setup: python$version not found; install Python $version and put python$version on PATH" >&2
    exit 1
}

# Installs a Debian package with apt-get when running as root; otherwise
# stops, saying what is missing and what to install.
install_package() {
    local package=$1 missing=$2
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
        echo "setup: installing $package" >&2
        apt-get update -qq >/dev/null
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$package" >/dev/null
        return
    fi
    echo "setup: $missing (Debian/Ubuntu: sudo apt-get install $package)" >&2
    exit 1
}

# Installs the clone's package into PYTHON's environment as the wheels are
# built: optimised with a profile of the benchmark's workloads (CMake
# option BSE_PGO), in BUILD_DIR. The benchmark measures this build.
install_optimised() {
    local python=$1 build_dir=$2
    "$python" -m pip install -q --disable-pip-version-check --no-deps --no-build-isolation --force-reinstall \
        -C cmake.define.BSE_PGO=ON -C "build-dir=$build_dir" .
}

# A C++ header that g++ must find, from its Debian package.
ensure_header() {
    local header=$1 package=$2 missing=$3
    echo "#include <$header>" | g++ -x c++ -fsyntax-only - >/dev/null 2>&1 || install_package "$package" "$missing"
}

ensure_gmp_headers() {
    ensure_header gmp.h libgmp-dev "GMP's headers are missing; install them"
}

# The C++ tests of the libraries (tests/core) are written with doctest.
ensure_doctest_header() {
    ensure_header doctest/doctest.h doctest-dev "doctest's header is missing; install it"
}

# The second compiler, which the nesting tables are also built with
# (tools/check.sh clang-nesting).
ensure_clang() {
    command -v clang++ >/dev/null 2>&1 || install_package clang "clang is missing; install it"
}

# Debian roots made once per machine outside the clone, reused by later
# runs; a root whose making was cut short is made again. CPython 3.14 and
# 3.15 come from Debian's unstable suite; the benchmark also runs on the
# stable suite's CPython 3.13, a production build (see tools/bench_interpreters.sh).
DEBIAN_ROOTS=${BSE_DEBIAN_ROOTS:-/var/cache/bron_simpleeval}
UNSTABLE_ROOT=$DEBIAN_ROOTS/sid-root
UNSTABLE_PACKAGES=python3.14-dev,python3.14-venv,python3.15-dev,python3.15-venv,g++,libgmp-dev,git,make,ca-certificates
STABLE_ROOT=$DEBIAN_ROOTS/trixie-root
STABLE_PACKAGES=python3.13-dev,python3.13-venv,g++,libgmp-dev,make,ca-certificates

# ensure_debian_root ROOT SUITE PACKAGES [ARCHITECTURE]
ensure_debian_root() {
    local root=$1 suite=$2 packages=$3 architecture=${4:-}
    [ -e "$root/.complete" ] && return
    if [ "$(id -u)" != 0 ]; then
        echo "setup: $root (Debian $suite) is missing, and only root can make it (debootstrap)" >&2
        exit 1
    fi
    command -v debootstrap >/dev/null 2>&1 || install_package debootstrap "debootstrap is missing; install it"
    local partial=$root.partial
    rm -rf "$partial"
    mkdir -p "$(dirname "$root")"
    echo "setup: making a Debian $suite root in $root (a few minutes)" >&2
    debootstrap ${architecture:+--arch="$architecture"} --variant=minbase --include="$packages" "$suite" "$partial" \
        http://deb.debian.org/debian >/dev/null
    # pip inside the root reaches the package index with the host's resolver
    # and certificates.
    cp /etc/resolv.conf "$partial/etc/resolv.conf"
    cp /etc/ssl/certs/ca-certificates.crt "$partial/etc/ssl/certs/ca-certificates.crt"
    touch "$partial/.complete"
    rm -rf "$root"
    mv "$partial" "$root"
}

ensure_unstable_root() { ensure_debian_root "$UNSTABLE_ROOT" sid "$UNSTABLE_PACKAGES"; }
ensure_stable_root() { ensure_debian_root "$STABLE_ROOT" trixie "$STABLE_PACKAGES"; }
in_unstable_root() { in_root "$UNSTABLE_ROOT" "$@"; }

# in_root ROOT CLONE COMMAND...: runs a command inside a root, with the
# clone visible at the same path and /proc, /dev and /tmp from the host; the
# mounts live in a mount namespace of their own and go with the command.
in_root() {
    local root=$1 clone=$2
    shift 2
    mkdir -p "$root$clone"
    unshare --mount --fork -- sh -c '
        root=$1 clone=$2; shift 2
        mount --make-rprivate /
        mount --rbind /proc "$root/proc"
        mount --rbind /dev "$root/dev"
        mount --rbind /tmp "$root/tmp"
        mount --bind "$clone" "$root$clone"
        exec chroot "$root" env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=/root LANG=C.UTF-8 "$@"
    ' in_root "$root" "$clone" "$@"
}

# The aarch64 wheel is cross-compiled here and tested under emulation in a
# Debian 13 (trixie) arm64 root, made once per machine beside the unstable
# one: its CPython 3.13 headers and arm64 GMP are what the cross-compiler
# builds against, and its interpreter runs the installed wheel through
# qemu-user-static.
ARM64_ROOT=$DEBIAN_ROOTS/trixie-arm64-root
ARM64_PACKAGES=python3.13-dev,python3.13-venv,libgmp-dev,ca-certificates

# The kernel runs aarch64 programs through qemu-aarch64 once binfmt_misc is
# mounted and the interpreter registered (binfmt-support does it, with the
# F flag, so it works inside a chroot too).
ensure_aarch64_emulation() {
    command -v qemu-aarch64-static >/dev/null 2>&1 || install_package qemu-user-static "qemu-user-static is missing; install it"
    command -v update-binfmts >/dev/null 2>&1 || install_package binfmt-support "binfmt-support is missing; install it"
    [ -e /proc/sys/fs/binfmt_misc/status ] || mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    [ -e /proc/sys/fs/binfmt_misc/qemu-aarch64 ] || update-binfmts --enable qemu-aarch64
}

ensure_arm64_root() {
    ensure_aarch64_emulation
    ensure_debian_root "$ARM64_ROOT" trixie "$ARM64_PACKAGES" arm64
}

# The arm64 GMP that the aarch64 wheel links and bundles: this system's own
# release of it, installed beside the host's as a package of a foreign
# architecture (Debian multiarch). The arm64 root's GMP is built against
# glibc 2.41 and needs its 2.38 symbols, too new for the wheel's tag.
ARM64_GMP_LIBRARY=/usr/lib/aarch64-linux-gnu/libgmp.so
ARM64_GMP_HEADER=/usr/include/aarch64-linux-gnu/gmp.h

ensure_arm64_gmp() {
    [ -e "$ARM64_GMP_LIBRARY" ] && [ -e "$ARM64_GMP_HEADER" ] && return
    if [ "$(id -u)" = 0 ] && command -v dpkg >/dev/null; then
        dpkg --add-architecture arm64
    fi
    install_package libgmp-dev:arm64 "the arm64 GMP is missing; install it (after dpkg --add-architecture arm64)"
}

