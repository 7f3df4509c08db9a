#!/usr/bin/env bash
# Sourced by the set-up scripts: finding an interpreter, GMP's headers,
# clang.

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

ensure_gmp_headers() {
    echo '#include <gmp.h>' | g++ -x c++ -fsyntax-only - >/dev/null 2>&1 ||
        install_package libgmp-dev "GMP's headers are missing; install them"
}

# The second compiler, which the nesting tables are also built with
# (tools/nesting_clang.sh).
ensure_clang() {
    command -v clang++ >/dev/null 2>&1 || install_package clang "clang is missing; install it"
}
