#!/usr/bin/env bash
# link_image.sh LINK-COMMAND...: runs an image's link command. When the link
# fails on the compiler's floating-point routines (__floatundidf, __adddf3...,
# which a double or float brings and images do not have), says so first, one
# line per function that calls them, then shows the linker's own messages.
set -u
image=
args=("$@")
for ((i = 0; i + 1 < ${#args[@]}; i++)); do
  [[ ${args[i]} == -o ]] && image=${args[i + 1]}
done

errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
"$@" 2>"$errors"
status=$?
if (( status != 0 )); then
  # lld names each undefined symbol, then where it is referenced:
  #   ld.lld: error: undefined symbol: __floatundidf
  #   >>> referenced by d.cpp:2 (/src/d.cpp:2)
  #   >>>               d.o:(main)
  awk -v image="$image" '
    /^ld\.lld: error: undefined symbol: / {
      symbol = $NF
      fp = symbol ~ /^__[a-z]*[sdtxh]f[a-z0-9]*$/
      next
    }
    fp && /^>>> referenced by / { place = $4; next }
    fp && /^>>> +[^ ]+:\(.*\)$/ {
      func = $0
      sub(/^>>> +[^ ]+:\(/, "", func)
      sub(/\)$/, "", func)
      if (!(func in calls)) { order[++n] = func; first[func] = place }
      if (index(" " calls[func] " ", " " symbol " ") == 0)
        calls[func] = calls[func] (calls[func] == "" ? "" : " ") symbol
    }
    END {
      for (i = 1; i <= n; i++)
        printf "image link: %s: floating point is not available in images: %s (%s) calls %s\n",
               image, order[i], first[order[i]], calls[order[i]]
    }' "$errors"
fi
cat "$errors" >&2
exit $status
