#!/usr/bin/env bash
# Prepares a fresh clone: the project's own virtual environment (.venv, made
# with python3.12), GMP's headers, the build tools, and the package itself
# with its test and benchmark dependencies. Safe to run again: it reuses
# what is already there and rebuilds only what changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

find_python312() {
    if python3.12 -c 'import sys' >/dev/null 2>&1; then
        command -v python3.12
        return
    fi
    # pyenv installs 3.12 without putting it first on PATH.
    local candidate
    for candidate in "${PYENV_ROOT:-$HOME/.pyenv}"/versions/3.12*/bin/python3.12; do
        if [ -x "$candidate" ]; then
            echo "$candidate"
            return
        fi
    done
    echo "setup: python3.12 not found; install Python 3.12 and put python3.12 on PATH" >&2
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

ensure_java() {
    # The Spark tests start a JVM; Spark 4 runs on Java 17 or later.
    local java=java
    if [ -n "${JAVA_HOME:-}" ] && [ -x "$JAVA_HOME/bin/java" ]; then
        java=$JAVA_HOME/bin/java
    elif ! command -v java >/dev/null 2>&1; then
        echo "setup: java not found; install a Java 17 runtime (Debian: apt-get install openjdk-17-jre-headless)" >&2
        exit 1
    fi
    local major
    major=$("$java" -version 2>&1 | sed -n 's/.*version "\([0-9]*\).*/\1/p' | head -n 1)
    if [ -z "$major" ] || [ "$major" -lt 17 ]; then
        echo "setup: $java is not Java 17 or later; install a Java 17 runtime (Debian: apt-get install openjdk-17-jre-headless)" >&2
        exit 1
    fi
}

ensure_gmp_headers
ensure_java
if [ ! -x .venv/bin/python ]; then
    "$(find_python312)" -m venv .venv
fi
.venv/bin/python -m pip install -q --disable-pip-version-check --upgrade pip
# setuptools builds pyspark, which comes as a source distribution (the
# install below runs without build isolation).
.venv/bin/python -m pip install -q --disable-pip-version-check "scikit-build-core>=0.9" "cmake>=3.20" ninja setuptools
.venv/bin/python -m pip install -q --disable-pip-version-check --no-build-isolation ".[test,bench,spark]"
