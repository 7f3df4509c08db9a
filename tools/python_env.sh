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
