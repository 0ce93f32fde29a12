#!/bin/sh
# Checks what make_large writes and what it refuses:
#   make_large_test.sh MAKE_LARGE RRDUMP SCRATCH_DIR
set -u
make_large=$1 rrdump=$2 dir=$3
mkdir -p "$dir" || exit 1
failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}

# Counts a file cannot hold, and unknown shapes: exit 2, a message, no file.
for refused in "60000 50" "32768 1" "10 32768" "10 -1" "10 5x" "x 5" "10 5 no-such-shape"; do
  rm -f "$dir/refused.rr"
  # shellcheck disable=SC2086 # the counts are separate words
  out=$("$make_large" "$dir/refused.rr" $refused 2>&1)
  status=$?
  [ "$status" -eq 2 ] || fail "make_large $refused: exit $status, not 2"
  case "$out" in "make_large: "*) ;; *) fail "make_large $refused: printed \"$out\"" ;; esac
  [ ! -e "$dir/refused.rr" ] || fail "make_large $refused: wrote a file"
done

# The places (train:index) of the cars that take part in a shuffle.
eligible() {
  "$rrdump" "$1" | awk '$1 == "car" {
    split($2, t, "="); split($3, i, "="); split($4, k, "=")
    if (k[2] > 2) printf "%s:%s ", t[2], i[2]
  }'
}

"$make_large" "$dir/last.rr" 3 4 last-eligible >/dev/null || fail "last-eligible not written"
[ "$(eligible "$dir/last.rr")" = "0:3 1:3 2:3 " ] || fail "last-eligible: eligible cars at $(eligible "$dir/last.rr")"
"$make_large" "$dir/tenth.rr" 21 2 tenth-eligible >/dev/null || fail "tenth-eligible not written"
[ "$(eligible "$dir/tenth.rr")" = "0:1 10:1 20:1 " ] || fail "tenth-eligible: eligible cars at $(eligible "$dir/tenth.rr")"

# A zero byte more in each of the 6 names; the dump shows each name cut there.
"$make_large" "$dir/plain.rr" 2 3 >/dev/null || fail "plain not written"
"$make_large" "$dir/zeros.rr" 2 3 zero-names >/dev/null || fail "zero-names not written"
grown=$(($(wc -c <"$dir/zeros.rr") - $(wc -c <"$dir/plain.rr")))
[ "$grown" -eq 6 ] || fail "zero-names: $grown bytes more than plain, not 6"
[ "$("$rrdump" "$dir/zeros.rr" | grep -c 'name="Boxc"')" -eq 1 ] || fail "zero-names: the first name is not cut at its zero"

rm -f "$dir/last.rr" "$dir/tenth.rr" "$dir/plain.rr" "$dir/zeros.rr"
exit $failed
