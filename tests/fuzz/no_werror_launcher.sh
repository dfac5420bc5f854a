#!/bin/sh
# Compiler launcher of the local fuzz build: clang warns where g++ does not,
# and the fuzz build is no place to hold those against the code.
if command -v ccache >/dev/null 2>&1; then exec ccache "$@" -Wno-error; fi
exec "$@" -Wno-error
