#!/bin/sh
# The README's shell examples marked "runs in the suite", run as written and
# in order, in one scratch folder with the installed tess first on the PATH,
# after the files they read are made. Then what the README says of them: the
# decrypted file is the original, and the key rewritten for OpenSSL 3.0 is
# the same key to OpenSSL as to tess.
set -eu
readme=$1
bin=$2
fail() { echo "FAIL: $*"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk '/<!-- runs in the suite -->/ { marked = 1; next }
     marked && /^```sh$/ { inside = 1; next }
     inside && /^```$/ { inside = 0; marked = 0; next }
     inside { print }' "$readme" >"$work/examples.sh"
[ "$(grep -c . "$work/examples.sh")" -ge 10 ] || fail "found too few examples in $readme"

cd "$work"
printf 'Correct Horse Battery 9\n' >pass.txt
printf 'a password of some length\n' >password.txt
head -c 300000 /dev/urandom >report.pdf
head -c 100000 /dev/urandom >tessara-1.0.0.tar.gz
PATH=$bin:$PATH sh -ex examples.sh </dev/null >examples.log 2>&1 || { cat examples.log; fail "an example failed"; }

cmp report.pdf report-copy.pdf || fail "the decrypted report differs from the original"
signature=$(openssl pkeyutl -sign -rawin -inkey release-openssl.key -in tessara-1.0.0.tar.gz | od -An -v -tx1 | tr -d ' \n')
[ "$signature" = "$(cat tessara-1.0.0.tar.gz.sig)" ] || fail "OpenSSL signs with release-openssl.key otherwise than tess with release.key"
[ "$(PATH=$bin:$PATH tess sign --key release-openssl.key <tessara-1.0.0.tar.gz)" = "$signature" ] ||
    fail "tess signs with release-openssl.key otherwise than with release.key"
echo "$(grep -c . examples.sh) example lines ran: ok"
