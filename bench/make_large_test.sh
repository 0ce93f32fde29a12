#!/bin/sh
# Checks what make_large writes and what it refuses:
#   make_large_test.sh MAKE_LARGE RRDUMP CARSHUFL SCRATCH_DIR
set -u
make_large=$1 rrdump=$2 carshufl=$3 scratch=$4
# make_large writes into dir; standard error goes to err, beside it.
dir=$scratch/files err=$scratch/stderr
rm -rf "$scratch" && mkdir -p "$dir" || exit 1
failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}

# The help: on standard output, exit 0, every shape named, no file written.
for help in --help -h; do
  out=$(cd "$dir" && "$make_large" "$help" 2>"$err")
  status=$?
  [ "$status" -eq 0 ] || fail "make_large $help: exit $status, not 0"
  [ ! -s "$err" ] || fail "make_large $help: wrote to standard error: $(cat "$err")"
  case "$out" in "Usage: make_large [OPTION]... [FILE [TRAINS [CARS_PER_TRAIN]] [SHAPE]]"*) ;;
    *) fail "make_large $help: begins \"$(echo "$out" | head -n 1)\"" ;; esac
  for shape in plain last-eligible tenth-eligible one-eligible ten-eligible zero-names point-heavy; do
    echo "$out" | grep -q "^  $shape " || fail "make_large $help: no line for $shape"
  done
  [ -z "$(ls "$dir")" ] || fail "make_large $help: wrote $(ls "$dir")"
done

# Mistakes: exit 2, the mistake and the hint on standard error, nothing on
# standard output, no file.
while IFS='|' read -r args mistake; do
  rm -f "$dir"/*
  # shellcheck disable=SC2086 # the arguments are separate words
  out=$(cd "$dir" && "$make_large" $args 2>"$err")
  status=$?
  [ "$status" -eq 2 ] || fail "make_large $args: exit $status, not 2"
  [ -z "$out" ] || fail "make_large $args: printed \"$out\" on standard output"
  expected=$(printf 'make_large: %s\nTry '\''make_large --help'\''.' "$mistake")
  [ "$(cat "$err")" = "$expected" ] || fail "make_large $args: said \"$(cat "$err")\""
  [ -z "$(ls "$dir")" ] || fail "make_large $args: wrote $(ls "$dir")"
done <<'EOF'
--bogus|unknown option '--bogus'
A.RR --shape=plain|unknown option '--shape'
A.RR 60000 50|invalid train count '60000': a file holds 0 to 32767 trains
A.RR 32768 1|invalid train count '32768': a file holds 0 to 32767 trains
A.RR 10 32768|invalid car count '32768': a train holds 0 to 32767 cars
A.RR 10 5x|invalid car count '5x': a train holds 0 to 32767 cars
A.RR 10 +|invalid car count '+': a train holds 0 to 32767 cars
A.RR 10 -1|unknown option '-1'
A.RR x 5|no such shape 'x': the shapes are plain, last-eligible, tenth-eligible, one-eligible, ten-eligible, zero-names, point-heavy
A.RR 10 5 no-such-shape|no such shape 'no-such-shape': the shapes are plain, last-eligible, tenth-eligible, one-eligible, ten-eligible, zero-names, point-heavy
A.RR 1 2 3|extra argument '3'
A.RR plain 1 2 zero-names|extra argument 'zero-names'
-|FILE '-': make_large writes a file, not standard output
EOF

# The default: LARGE.RR, 2000 trains of 1000 cars, which carshufl opens by
# that name.
out=$(cd "$dir" && "$make_large" 2>"$err") || fail "make_large with no arguments: exit $?"
[ "$out" = "LARGE.RR: 59518468 bytes, 2000 trains of 1000 cars" ] || fail "make_large: printed \"$out\""
[ ! -s "$err" ] || fail "make_large: wrote to standard error: $(cat "$err")"
[ "$(ls "$dir")" = "LARGE.RR" ] || fail "make_large: wrote $(ls "$dir"), not LARGE.RR"
out=$(cd "$dir" && "$carshufl" --seed 1 -n large.rr 2>&1) || fail "carshufl -n large.rr: exit $?"
[ "$out" = "Randomizing LARGE.RR" ] || fail "carshufl -n large.rr: printed \"$out\""
rm -f "$dir/LARGE.RR"

# A name in lower case is written as named; standard error says which name
# carshufl opens instead.
out=$("$make_large" "$dir/small.rr" 1 1 2>"$err") || fail "make_large small.rr: exit $?"
[ -f "$dir/small.rr" ] || fail "make_large small.rr: no small.rr"
[ "$(cat "$err")" = "make_large: $dir/small.rr: note: carshufl upper-cases the file name and opens '$dir/SMALL.RR' instead" ] ||
  fail "make_large small.rr: said \"$(cat "$err")\""
rm -f "$dir/small.rr"

# A file that cannot be written: its cause, exit 1.
out=$("$make_large" "$dir/no-such-folder/A.RR" 1 1 2>&1)
status=$?
[ "$status" -eq 1 ] || fail "make_large into a missing folder: exit $status, not 1"
[ "$out" = "make_large: $dir/no-such-folder/A.RR: No such file or directory" ] ||
  fail "make_large into a missing folder: said \"$out\""

# The places (train:index) of the cars that take part in a shuffle.
eligible() {
  "$rrdump" "$1" | awk '$1 == "car" {
    split($2, t, "="); split($3, i, "="); split($4, k, "=")
    if (k[2] > 2) printf "%s:%s ", t[2], i[2]
  }'
}

"$make_large" "$dir/LAST.RR" 3 4 last-eligible >/dev/null || fail "last-eligible not written"
[ "$(eligible "$dir/LAST.RR")" = "0:3 1:3 2:3 " ] || fail "last-eligible: eligible cars at $(eligible "$dir/LAST.RR")"
"$make_large" "$dir/TENTH.RR" 21 2 tenth-eligible >/dev/null || fail "tenth-eligible not written"
[ "$(eligible "$dir/TENTH.RR")" = "0:1 10:1 20:1 " ] || fail "tenth-eligible: eligible cars at $(eligible "$dir/TENTH.RR")"
"$make_large" "$dir/ONE.RR" 5 3 one-eligible >/dev/null || fail "one-eligible not written"
[ "$(eligible "$dir/ONE.RR")" = "2:1 " ] || fail "one-eligible: eligible cars at $(eligible "$dir/ONE.RR")"
"$make_large" "$dir/TEN.RR" 25 3 ten-eligible >/dev/null || fail "ten-eligible not written"
[ "$(eligible "$dir/TEN.RR")" = "0:1 2:1 4:1 6:1 8:1 10:1 12:1 14:1 16:1 18:1 " ] ||
  fail "ten-eligible: eligible cars at $(eligible "$dir/TEN.RR")"

# A zero byte more in each of the 6 names; the dump shows each name cut there.
"$make_large" "$dir/PLAIN.RR" 2 3 >/dev/null || fail "plain not written"
"$make_large" "$dir/ZEROS.RR" 2 3 zero-names >/dev/null || fail "zero-names not written"
grown=$(($(wc -c <"$dir/ZEROS.RR") - $(wc -c <"$dir/PLAIN.RR")))
[ "$grown" -eq 6 ] || fail "zero-names: $grown bytes more than plain, not 6"
[ "$("$rrdump" "$dir/ZEROS.RR" | grep -c 'name="Boxc"')" -eq 1 ] || fail "zero-names: the first name is not cut at its zero"

# The most points a load holds, with the shape's own counts: carshufl loads it.
out=$("$make_large" "$dir/HEAVY.RR" point-heavy) || fail "point-heavy not written"
[ "$out" = "$dir/HEAVY.RR: 133785464 bytes, 10 trains of 10 cars, 2040 point lists of 16383 points" ] ||
  fail "point-heavy: printed \"$out\""
out=$("$carshufl" --seed 1 -n "$dir/HEAVY.RR" 2>&1) || fail "carshufl -n HEAVY.RR: exit $?: $out"
[ "$out" = "Randomizing $dir/HEAVY.RR" ] || fail "carshufl -n HEAVY.RR: printed \"$out\""

rm -rf "$scratch"
exit $failed
