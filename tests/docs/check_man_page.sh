#!/bin/sh
# The man page renders without a warning from groff, and no argument of
# the alternating-font macros (.BR, .RB, .IR, ...) holds a quote inside a
# word: groff takes such a quote literally and runs the words around it
# together, without a warning.
set -u
page=$1
status=0
warnings=$(groff -ww -man -z "$page" 2>&1)
if [ -n "$warnings" ]; then
    echo "$warnings"
    status=1
fi
if grep -nE '^\.(BR|RB|IR|RI|BI|IB) ' "$page" | grep -E '[^ ]"[^ ]'; then
    echo "$page: a quote inside a word of an alternating-font macro (above) runs its words together"
    status=1
fi
exit $status
