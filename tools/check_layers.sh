#!/usr/bin/env bash
# Checks that every module of src/ includes only modules of the layers below
# it (and its own headers): no include cycle, no upward include, no action
# that includes another action. Prints each offending include and exits 1.
set -euo pipefail
cd "$(dirname "$0")/../src"

# The layers, bottom to top; modules of one layer do not include each other.
layers=(
  "platform"
  "util"
  "log"
  "config"
  "db"
  "filesbbs listing"
  "report"
  "indexing analysis display purge dates"
  "driver"
)
declare -A layer_of
for i in "${!layers[@]}"; do
  for module in ${layers[$i]}; do layer_of[$module]=$i; done
done

status=0
for file in $(find . -name '*.h' -o -name '*.cpp' | sort); do
  file=${file#./}
  module=${file%%/*}
  [ "$module" = "$file" ] && continue  # main.cpp stands above every layer
  if [ -z "${layer_of[$module]+set}" ]; then
    echo "src/$file: module '$module' belongs to no layer" >&2
    status=1
    continue
  fi
  while IFS= read -r included; do
    target=${included%%/*}
    [ "$target" = "$module" ] && continue
    if [ -z "${layer_of[$target]+set}" ]; then
      echo "src/$file includes \"$included\" of no layer" >&2
      status=1
    elif [ "${layer_of[$target]}" -ge "${layer_of[$module]}" ]; then
      echo "src/$file ($module) includes \"$included\" ($target): not a layer below" >&2
      status=1
    fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done
exit $status
