#!/bin/sh
# Timed run of `mailstore import` on a generated Maildir: prints the messages imported per second.
# Usage: bench/Mapi/mailstore-import.sh <build dir> [messages (10000)]
set -eu
build=${1:?build directory}
count=${2:-10000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/md/cur" "$work/md/new" "$work/md/tmp"
awk -v n="$count" -v dir="$work/md/cur" 'BEGIN {
    for (i = 1; i <= n; i++) {
        f = sprintf("%s/%010d.M%dP1.bench:2,%s", dir, 1700000000 + i, i, (i % 3 ? "S" : ""));
        printf "From: Sender %d <sender%d@example.org>\nTo: Reader <reader@example.org>\n", i % 97, i % 97 > f;
        if (i % 5 == 0) printf "Cc: Other <other%d@example.org>\n", i % 13 > f;
        printf "Subject: Message number %d about topic %d\nDate: Mon, 1 Jan 2024 %02d:%02d:00 +0000\n", i, i % 41, (i / 60) % 24, i % 60 > f;
        printf "Message-ID: <bench.%d@example.org>\nMIME-Version: 1.0\n", i > f;
        if (i % 4 == 0) {
            printf "Content-Type: multipart/alternative; boundary=\"b%d\"\n\n--b%d\nContent-Type: text/plain; charset=utf-8\n\n", i, i > f;
            printf "Plain text of message %d.\nSecond line with some words in it.\n\n--b%d\nContent-Type: text/html; charset=utf-8\n\n", i, i > f;
            printf "<html><body><p>HTML text of <b>message %d</b>.</p></body></html>\n--b%d--\n", i, i > f;
        } else {
            printf "Content-Type: text/plain; charset=utf-8\n\nBody of message %d.\nIt has a few lines of text,\nso that the store has something to keep.\n", i > f;
        }
        close(f);
    }
}'
"$build/bin/mailstore" create "$work/bench.pst" >/dev/null
start=$(date +%s.%N)
"$build/bin/mailstore" import "$work/bench.pst" Inbox "$work/md" --rtf
end=$(date +%s.%N)
awk -v n="$count" -v s="$start" -v e="$end" 'BEGIN { printf "%d messages in %.2f s: %.0f messages per second\n", n, e - s, n / (e - s) }'
