#!/usr/bin/env bash
# Prepares a fresh clone for every supported interpreter: a virtual
# environment per version (.venv with python3.12, .venv313 with python3.13),
# GMP's headers, doctest's (for the C++ tests), clang (the second compiler
# of the nesting tables), a Java runtime (for the Spark tests), the build
# tools, and the package itself with its test, command-line and Spark
# dependencies (and, in .venv, the benchmark's). Safe to run again: it
# reuses what is already there and rebuilds only what changed.
#
#   tools/setup.sh [VERSION ...]    (default: 3.12 3.13)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# The virtual environment of one supported version.
venv_of() {
    case "$1" in
        3.12) echo .venv ;;
        3.13) echo .venv313 ;;
        *) echo "setup: Python $1 is not supported (supported: 3.12, 3.13)" >&2; exit 1 ;;
    esac
}

source "$root/tools/python_env.sh"

set_up() {
    local version=$1 venv extras=test,cli,spark
    venv=$(venv_of "$version")
    [ "$version" = 3.12 ] && extras=$extras,bench
    if [ ! -x "$venv/bin/python" ]; then
        "$(find_python "$version")" -m venv "$venv"
    fi
    local pip=("$venv/bin/python" -m pip install -q --disable-pip-version-check)
    "${pip[@]}" --upgrade pip
    # setuptools builds pyspark, which comes as a source distribution (the
    # install below runs without build isolation).
    "${pip[@]}" "scikit-build-core>=0.11" "cmake>=3.20" ninja setuptools
    "${pip[@]}" --no-build-isolation ".[$extras]"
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
ensure_doctest_header
ensure_clang
ensure_java
versions=("$@")
[ ${#versions[@]} -gt 0 ] || versions=(3.12 3.13)
for version in "${versions[@]}"; do
    set_up "$version"
done
