#!/usr/bin/env bash
# Every file under src/ includes only from its own layer and those below it:
# data <- state <- render | input <- app <- export, render and input side by
# side (neither includes the other).  Prints each include that breaks this.
set -euo pipefail
src=${1:?usage: include_layers_test.sh SRC-FOLDER}

# The layers each layer may include from.
declare -A allowed=(
  [data]="data"
  [state]="state data"
  [render]="render state data"
  [input]="input state data"
  [app]="app render input state data"
  [export]="export app render input state data"
)

faults=0
while IFS= read -r file; do
  layer=${file#"$src"/}
  layer=${layer%%/*}
  if [ -z "${allowed[$layer]:-}" ]; then
    echo "$file: in no known layer"
    faults=$((faults + 1))
    continue
  fi
  while IFS= read -r included; do
    target=${included%%/*}
    if [[ " ${allowed[$layer]} " != *" $target "* ]]; then
      echo "$file: includes $included from layer $target, which $layer may not use"
      faults=$((faults + 1))
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find "$src" -name '*.h' -o -name '*.cpp' | sort)

if [ "$faults" -ne 0 ]; then
  echo "$faults includes against the layers"
  exit 1
fi
echo "every include of $src keeps to the layers"
