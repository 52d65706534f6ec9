#!/usr/bin/env bash
# Every installed product (the build's installed-products.txt, $1) has a well-formed row per
# format in scripts/host-check.sh's effect table, so none can be installed unchecked; and the
# module-chain rows and the rows of parameters kept in order name installed products (the
# chain rows also states the build writes).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
installed=${1:?usage: HostCheckTable_test.sh <build>/installed-products.txt}

# The table as the script declares it, evaluated on its own.
table=$(sed -n '/^declare -A effect_test=(/,/^)/p' "$root/scripts/host-check.sh")
[ -n "$table" ] || { echo "FAILED  scripts/host-check.sh has no effect_test table"; exit 1; }
eval "$table"

failed=0
products=0
while IFS= read -r product; do
  [ -n "$product" ] || continue
  products=$((products + 1))
  for format in VST3 VST2; do
    spec=${effect_test[$product/$format]:-}
    IFS='|' read -r kind param a b x y <<<"$spec"
    number='^-?[0-9]+([.][0-9]+)?$'
    if [ -z "$spec" ]; then
      echo "FAILED  $product ($format): no row in scripts/host-check.sh's effect_test"
    elif [ "$kind" = level ] && [ -n "$param" ] && [[ $a =~ $number && $b =~ $number && $x =~ $number ]] && [ -z "$y" ]; then
      echo "ok      $product ($format): $spec"; continue
    elif [ "$kind" = lag ] && [ -n "$param" ] && [[ $a =~ $number && $b =~ $number && $x =~ $number && $y =~ $number ]]; then
      echo "ok      $product ($format): $spec"; continue
    else
      echo "FAILED  $product ($format): malformed row \"$spec\""
    fi
    failed=$((failed + 1))
  done
done <"$installed"

# The module-chain rows: an installed product, a format, the name of a state the build writes and
# a level change. Where the build has written its states, the row's files are among them.
chains=$(sed -n '/^declare -A chain_test=(/,/^)/p' "$root/scripts/host-check.sh")
[ -n "$chains" ] || { echo "FAILED  scripts/host-check.sh has no chain_test table"; exit 1; }
eval "$chains"
states="$(dirname "$installed")/host-check-states"
for key in "${!chain_test[@]}"; do
  product=${key%/*} format=${key##*/}
  IFS='|' read -r state db <<<"${chain_test[$key]}"
  file="$states/$state.$(tr '[:upper:]' '[:lower:]' <<<"$format")"
  if ! grep -qxF "$product" "$installed"; then
    echo "FAILED  chain $key: not an installed product"
  elif [ "$format" != VST3 ] && [ "$format" != VST2 ]; then
    echo "FAILED  chain $key: no such format"
  elif [ -z "$state" ] || ! [[ $db =~ $number ]]; then
    echo "FAILED  chain $key: malformed row \"${chain_test[$key]}\""
  elif [ -d "$states" ] && [ ! -s "$file" ]; then
    echo "FAILED  chain $key: the build wrote no $file"
  else
    echo "ok      chain $key: ${chain_test[$key]}"; continue
  fi
  failed=$((failed + 1))
done

# The rows of parameters kept in order: an installed product and two names or more, each once.
ordered=$(sed -n '/^declare -A ordered_params=(/,/^)/p' "$root/scripts/host-check.sh")
[ -n "$ordered" ] || { echo "FAILED  scripts/host-check.sh has no ordered_params table"; exit 1; }
eval "$ordered"
for product in "${!ordered_params[@]}"; do
  IFS='|' read -r -a names <<<"${ordered_params[$product]}"
  # Empty and repeated names drop out of the count.
  unique=$(printf '%s\n' "${names[@]}" | grep -v '^$' | sort -u | wc -l)
  if ! grep -qxF "$product" "$installed"; then
    echo "FAILED  ordered $product: not an installed product"
  elif [ "${#names[@]}" -lt 2 ] || [ "$unique" -ne "${#names[@]}" ]; then
    echo "FAILED  ordered $product: malformed row \"${ordered_params[$product]}\""
  else
    echo "ok      ordered $product: ${ordered_params[$product]}"; continue
  fi
  failed=$((failed + 1))
done

[ "$products" -gt 0 ] || { echo "FAILED  $installed lists no product"; exit 1; }
[ $failed -eq 0 ] && echo "all $products products have rows" || echo "$failed row(s) missing or malformed"
[ $failed -eq 0 ]
