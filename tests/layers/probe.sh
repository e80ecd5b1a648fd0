#!/usr/bin/env bash
# Preprocesses one `#include "HEADER"` with the include directories a product
# target compiles with, and checks that the header is reachable (it and all it
# includes resolve) or refused (not found at all).
#   tests/layers/probe.sh COMPILER reachable|refused HEADER DIR[:DIR...]
set -uo pipefail
compiler=$1 expected=$2 header=$3
IFS=: read -ra dirs <<<"$4"
flags=()
for dir in "${dirs[@]}"; do
  flags+=(-I "$dir")
done
output=$(printf '#include "%s"\n' "$header" |
  "$compiler" -std=c++20 -E -x c++ "${flags[@]}" -o /dev/null - 2>&1)
status=$?
case $expected in
  reachable)
    [[ $status -eq 0 ]] && exit 0
    echo "$header should be reachable, but: $output"
    ;;
  refused)
    [[ $status -ne 0 && $output == *"$header: No such file or directory"* ]] && exit 0
    echo "$header should be out of reach, but the preprocessor found it (status $status): $output"
    ;;
  *)
    echo "usage: probe.sh COMPILER reachable|refused HEADER DIRS" >&2
    exit 2
    ;;
esac
exit 1
