#!/usr/bin/env bash
# Peak memory (maximum resident set, /usr/bin/time) of `contacts search` over six vCard files of
# 30 MB: three of one card with a million addresses, three of about 130,000 small cards each.
# Each search runs first on an empty summary cache (the run that summarises every file) and then
# warm, five times each; the median is printed beside the bound of three times the largest file
# and 64 MiB.
#   bench/contacts/run_memory_bench.sh [build-dir]   (a Release build is what the numbers mean)
set -euo pipefail
build=${1:-build/release}
apple="$build/native/bridge/olvex-apple"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
book="$home/Library/Application Support/AddressBook/bench"
mkdir -p "$book"
python3 - "$book" <<'PY'
import os, sys
book, size = sys.argv[1], 30_000_000
for i in range(3):
    with open(os.path.join(book, f"a{i}.vcf"), "w", newline="") as f:
        f.write(f"BEGIN:VCARD\r\nVERSION:3.0\r\nUID:big{i}\r\nN:Person;Big{i};;;\r\n"
                f"TEL:+1 415 555 010{i}\r\n")
        n = written = 0
        while written < size:
            line = f"ADR:;;{n} Main Street;Town;;;\r\n"
            f.write(line); written += len(line); n += 1
        f.write("END:VCARD\r\n")
    with open(os.path.join(book, f"b{i}.vcf"), "w", newline="") as f:
        n = written = 0
        while written < size:
            card = (f"BEGIN:VCARD\r\nVERSION:3.0\r\nUID:p{i}-{n}\r\nFN:Person {n}\r\nN:Person;{n};;;\r\n"
                    f"EMAIL;TYPE=WORK:p{i}-{n}@example.com\r\nTEL;TYPE=CELL:+49 30 {n}\r\n"
                    f"ADR;TYPE=HOME:;;Street {n};Berlin;;10115;Germany\r\nEND:VCARD\r\n")
            f.write(card); written += len(card); n += 1
PY
# The files must be older than the three seconds within which a file is not summarised.
sleep 4
largest=$(stat -c %s "$book"/* | sort -n | tail -1)
echo "bound: $(( (3 * largest + (64 << 20)) / 1024 )) kB"
peak() { HOME=$home LANG=C.UTF-8 TZ=UTC /usr/bin/time -f %M "$apple" contacts search "$@" 2>&1 >/dev/null | tail -1; }
median() { sort -n | sed -n 3p; }
for words in "nobody" "person --limit 3" "+1 415 555 0102" "p1-4242@example.com"; do
  read -ra query <<<"$words"
  [[ $words == +* ]] && query=("$words")
  first=$(for _ in 1 2 3 4 5; do rm -rf "$home/Library/Caches"; peak "${query[@]}"; done | median)
  warm=$(for _ in 1 2 3 4 5; do peak "${query[@]}"; done | median)
  echo "contacts search $words: first $first kB, warm $warm kB"
done
