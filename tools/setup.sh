#!/usr/bin/env bash
# Prepares a fresh clone for every supported interpreter: a virtual
# environment per version (.venv with python3.12, .venv313 with python3.13,
# .venv314 and .venv315 with the python3.14 and python3.15 of a Debian
# unstable root made once per machine, tools/python_env.sh), GMP's headers,
# doctest's (for the C++ tests), clang (the second compiler of the nesting
# tables), a Java runtime (for the Spark tests), the build tools, and the
# package itself with its test and command-line dependencies, and on 3.12
# and 3.13 the Spark ones (and, in .venv, the benchmark's). Safe to run
# again: it reuses what is already there and rebuilds only what changed.
#
#   tools/setup.sh [VERSION ...]    (default: 3.12 3.13 3.14 3.15)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# The virtual environment of one supported version.
venv_of() {
    case "$1" in
        3.12) echo .venv ;;
        3.13) echo .venv313 ;;
        3.14) echo .venv314 ;;
        3.15) echo .venv315 ;;
        *) echo "setup: Python $1 is not set up here (these are: 3.12, 3.13, 3.14, 3.15)" >&2; exit 1 ;;
    esac
}

# 3.14 and 3.15 come from the unstable root: their environments live in the
# clone but work only inside the root, where the package is built by the
# root's g++ against those interpreters' headers.
from_unstable_root() {
    case "$1" in
        3.14 | 3.15) return 0 ;;
        *) return 1 ;;
    esac
}

source "$root/tools/python_env.sh"

# The Spark extra is left out on 3.14 and 3.15: the unstable root has no
# Java runtime for Spark's JVM, and pandas below 3 (which the extra asks
# for) has no build for 3.15; the Spark tests skip themselves there.
set_up() {
    local version=$1 venv extras=test,cli,spark python
    venv=$(venv_of "$version")
    [ "$version" = 3.12 ] && extras=$extras,bench
    if from_unstable_root "$version"; then
        extras=test,cli
        python=python$version
    else
        python=$(find_python "$version")
    fi
    if from_unstable_root "$version"; then
        in_unstable_root "$root" bash "$root/tools/setup.sh" --install-into "$venv" "$python" "$extras"
    else
        install_into "$venv" "$python" "$extras"
    fi
}

install_into() {
    local venv=$1 python=$2 extras=$3
    if [ ! -x "$venv/bin/python" ]; then
        "$python" -m venv "$venv"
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

# Inside the unstable root, set_up asks for the install step alone.
if [ "${1:-}" = --install-into ]; then
    shift
    install_into "$@"
    exit
fi

ensure_gmp_headers
ensure_doctest_header
ensure_clang
ensure_java
versions=("$@")
[ ${#versions[@]} -gt 0 ] || versions=(3.12 3.13 3.14 3.15)
for version in "${versions[@]}"; do
    venv_of "$version" >/dev/null
    if from_unstable_root "$version"; then ensure_unstable_root; fi
done
for version in "${versions[@]}"; do
    set_up "$version"
done
