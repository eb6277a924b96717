#!/bin/sh
# Installs the build tree into a fresh prefix, then builds the consumer program against it twice,
# with CMake's find_package and with pkg-config, and runs both on a data file. Offline and quick:
# nothing but the local compiler and the installed files is used.
# Usage: installed_package_test.sh BUILD_DIR CONSUMER_DIR STORE GENERATOR C_COMPILER [C_FLAGS]
set -eu
build=$1 consumer=$2 store=$3 generator=$4 cc=$5 cflags=${6:-}
work=$(mktemp -d /tmp/quorvel-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
test -f "$prefix/include/quorvel/quorvel.h"
# The daemon's documents go with it, the CDS Hooks service's among them.
test -f "$prefix/share/doc/quorveld/cds-hooks.md"

cmake -S "$consumer" -B "$work/cmake" -G "$generator" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_C_FLAGS="$cflags" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
"$work/cmake/consumer" "$store"

pcdir=$(dirname "$(find "$prefix" -name quorvel.pc | head -n 1)")
libdir=$(PKG_CONFIG_PATH=$pcdir pkg-config --variable=libdir quorvel)
# shellcheck disable=SC2046,SC2086
"$cc" $cflags -o "$work/pkg-consumer" "$consumer/consumer.c" \
  $(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs quorvel) -Wl,-rpath,"$libdir"
"$work/pkg-consumer" "$store"
