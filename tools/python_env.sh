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

# ensure_debian_root ROOT SUITE PACKAGES
ensure_debian_root() {
    local root=$1 suite=$2 packages=$3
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
    debootstrap --variant=minbase --include="$packages" "$suite" "$partial" http://deb.debian.org/debian >/dev/null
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

# in_debian_root ROOT CLONE COMMAND...: runs a command inside a root, with the
# clone visible at the same path and /proc, /dev and /tmp from the host; the
# mounts live in a mount namespace of their own and go with the command.
in_debian_root() {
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
    ' in_debian_root "$root" "$clone" "$@"
}

in_unstable_root() { in_debian_root "$UNSTABLE_ROOT" "$@"; }
