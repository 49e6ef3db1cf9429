#!/bin/sh
# Timed run of `mailstore import` of one message with many recipients (To, folded over one line each),
# and of the same message with twice as many, so that the cost per recipient shows whether it grows.
# Usage: bench/Mapi/mailstore-recipients.sh <build dir> [recipients (20000)]
set -eu
build=${1:?build directory}
count=${2:-20000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for n in "$count" $((count * 2)); do
    awk -v n="$n" 'BEGIN {
        printf "From: Sender <sender@example.org>\nSubject: %d recipients\nMessage-ID: <many.%d@example.org>\nTo: ", n, n;
        for (i = 1; i <= n; i++) printf "Reader %d <reader%d@example.org>%s", i, i, i < n ? ",\n " : "\n";
        printf "\nBody.\n";
    }' >"$work/many-$n.eml"
    rm -f "$work/bench.pst"*
    "$build/bin/mailstore" create "$work/bench.pst" >/dev/null
    start=$(date +%s.%N)
    "$build/bin/mailstore" import "$work/bench.pst" Inbox "$work/many-$n.eml" >/dev/null
    end=$(date +%s.%N)
    awk -v n="$n" -v s="$start" -v e="$end" 'BEGIN { printf "%d recipients: %.2f s, %.1f us per recipient\n", n, e - s, (e - s) * 1e6 / n }'
done
