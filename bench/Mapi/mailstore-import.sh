#!/bin/sh
# Timed run of `mailstore import` on a generated Maildir of realistic mail (accents and other
# scripts in subjects and bodies, HTML alternatives imported as encapsulated rich text, attachments
# on some): prints messages per second and the peak resident memory of the import, then the same of
# the import run again, which finds every message in the folder already and writes none. With
# "odd", one message in a thousand is untidy as real mail is (an empty attachment, an empty subject
# and body, a missing closing boundary, a part without headers, an unknown charset, bare CR line
# ends); the messages in the store are counted, and those left out are named by the import.
# Usage: bench/Mapi/mailstore-import.sh <build dir> [messages (10000)] [odd]
set -eu
build=${1:?build directory}
count=${2:-10000}
odd=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/md/cur" "$work/md/new" "$work/md/tmp"
awk -v n="$count" -v dir="$work/md/cur" -v odd="$odd" 'BEGIN {
    split("Réunion de lundi|Grüße aus München|Встреча в четверг|会議の資料について|Café crème à 5 €|Ελληνικά νέα|项目进度", subjects, "|");
    attachment = "";
    for (k = 0; k < 40; k++) attachment = attachment "QmluYXJ5IGF0dGFjaG1lbnQgZGF0YSBmb3IgdGhlIGJlbmNobWFyaywgcmVwZWF0ZWQu\n";
    for (i = 1; i <= n; i++) {
        f = sprintf("%s/%010d.M%dP1.bench:2,%s", dir, 1700000000 + i, i, (i % 3 ? "S" : ""));
        s = subjects[i % 7 + 1];
        if (odd != "" && i % 1000 == 0) {
            printf "From: Sender <sender@example.org>\nMessage-ID: <odd.%d@example.org>\nMIME-Version: 1.0\n", i > f;
            kind = (i / 1000) % 6;
            if (kind == 0) printf "Subject: %s %d\nContent-Type: multipart/mixed; boundary=z\n\n--z\nContent-Type: text/plain\n\nSee the file.\n--z\nContent-Type: text/plain\nContent-Transfer-Encoding: base64\nContent-Disposition: attachment; filename=\"a.txt\"\n\n--z--\n", s, i > f;
            else if (kind == 1) printf "Subject:\n\n" > f;
            else if (kind == 2) printf "Subject: %s %d\nContent-Type: multipart/mixed; boundary=z\n\n--z\nContent-Type: text/plain\n\nNo end.\n--z\nContent-Type: application/octet-stream\n\nQUJD\n", s, i > f;
            else if (kind == 3) printf "Subject: %s %d\nContent-Type: multipart/mixed; boundary=z\n\n--z\n\nA part without headers.\n--z--\n", s, i > f;
            else if (kind == 4) printf "Subject: %s %d\nContent-Type: text/plain; charset=x-unknown\n\nCaf\351 cr\350me.\n", s, i > f;
            else printf "Subject: %s %d\n\nLine one\rline two\rline three\r", s, i > f;
            close(f);
            continue;
        }
        printf "From: Sender %d <sender%d@example.org>\nTo: Reader <reader@example.org>\n", i % 97, i % 97 > f;
        if (i % 5 == 0) printf "Cc: Other <other%d@example.org>\n", i % 13 > f;
        printf "Subject: %s %d\nDate: Mon, 1 Jan 2024 %02d:%02d:00 +0000\n", s, i, (i / 60) % 24, i % 60 > f;
        printf "Message-ID: <bench.%d@example.org>\nMIME-Version: 1.0\n", i > f;
        if (i % 7 == 0) printf "Content-Type: multipart/mixed; boundary=\"m%d\"\n\n--m%d\n", i, i > f;
        if (i % 2 == 0) {
            printf "Content-Type: multipart/alternative; boundary=\"b%d\"\n\n--b%d\nContent-Type: text/plain; charset=utf-8\n\n", i, i > f;
            printf "Plain text of message %d: %s.\nSecond line with naïve words, ünïcode and 5 € in it.\n\n--b%d\nContent-Type: text/html; charset=utf-8\n\n", i, s, i > f;
            printf "<html><body><p>HTML text of <b>message %d</b>: %s.</p>\n<table border=0\tcellpadding=2><tr><td>Prix&nbsp;: 5 €</td></tr></table></body></html>\n--b%d--\n", i, s, i > f;
        } else {
            printf "Content-Type: text/plain; charset=utf-8\n\nBody of message %d about %s.\nIt has a few lines of text,\nso that the store has something to keep.\n", i, s > f;
        }
        if (i % 7 == 0) printf "\n--m%d\nContent-Type: application/octet-stream; name=\"data-%d.bin\"\nContent-Disposition: attachment; filename=\"data-%d.bin\"\nContent-Transfer-Encoding: base64\n\n%s--m%d--\n", i, i, i, attachment, i > f;
        close(f);
    }
}'
"$build/bin/mailstore" create "$work/bench.pst" >/dev/null
start=$(date +%s.%N)
/usr/bin/time -f "%M" -o "$work/peak" "$build/bin/mailstore" import "$work/bench.pst" Inbox "$work/md" --rtf
end=$(date +%s.%N)
report() {
    awk -v what="$1" -v n="$count" -v s="$2" -v e="$3" -v kb="$(cat "$work/peak")" 'BEGIN {
        printf "%s: %d messages in %.2f s: %.0f messages per second, peak memory %.1f MB\n", what, n, e - s, n / (e - s), kb / 1024 }'
}
report import "$start" "$end"
"$build/bin/mailstore" folders "$work/bench.pst" | awk -F '\t' '$1 == "Inbox" { print "in the store: " $2 " messages" }'
start=$(date +%s.%N)
/usr/bin/time -f "%M" -o "$work/peak" "$build/bin/mailstore" import "$work/bench.pst" Inbox "$work/md" --rtf
end=$(date +%s.%N)
report "run again" "$start" "$end"
