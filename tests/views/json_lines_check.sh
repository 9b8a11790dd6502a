#!/bin/sh
# The JSON view read back by jq: one object per datagram of the table, its
# "bytes" the datagram's own, and every known kind decoded at least once.
# Usage: json_lines_check.sh DECODE_LINES TABLE
set -eu
decode_lines=$1
table=$2
out=$("$decode_lines" < "$table")

count=$(grep -c . "$table")
printf '%s\n' "$out" | jq -e -s --argjson n "$count" \
    'length == $n and all(.[]; type == "object" and (.command | type) == "number")' > /dev/null ||
    { echo "not $count JSON objects, one per line:"; printf '%s\n' "$out"; exit 1; }

if ! printf '%s\n' "$out" | jq -r .bytes | cmp -s - "$table"; then
    echo "the bytes differ from the table's:"
    printf '%s\n' "$out" | jq -r .bytes | diff "$table" - || true
    exit 1
fi

kinds=$("$decode_lines" --kinds | cut -d ' ' -f 2 | sort)
decoded=$(printf '%s\n' "$out" | jq -r 'select(.kind != null and (has("error") | not)) | .kind' | sort -u)
if [ "$kinds" != "$decoded" ]; then
    echo "kinds not decoded from the table:"
    printf '%s\n' "$kinds" | grep -vxF "$decoded" || true
    exit 1
fi
