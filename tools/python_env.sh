#!/usr/bin/env bash
# Sourced by the set-up scripts: finding an interpreter, GMP's headers.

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

ensure_gmp_headers() {
    if echo '#include <gmp.h>' | g++ -x c++ -fsyntax-only - >/dev/null 2>&1; then
        return
    fi
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
        echo "setup: installing libgmp-dev" >&2
        apt-get update -qq >/dev/null
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq libgmp-dev >/dev/null
        return
    fi
    echo "setup: GMP's headers are missing; install them (Debian/Ubuntu: sudo apt-get install libgmp-dev)" >&2
    exit 1
}
