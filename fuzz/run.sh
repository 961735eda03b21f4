#!/bin/sh
# Runs every fuzz target on its corpus, seeded from real files the first time:
#
#   fuzz/run.sh BUILD_DIR            each target for FUZZ_SECONDS (default 30)
#   FUZZ_RUNS=N fuzz/run.sh ...      ... or N executions, whichever comes first
#   FUZZ_ONLY="keys certs" ...       only these targets
#
# The corpora live in BUILD_DIR/corpus/TARGET and grow from run to run; a
# crash leaves its input in BUILD_DIR/crashes and fails the run.
set -eu
build=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-30}
here=$(cd "$(dirname "$0")" && pwd)
tess=${TESS:-$here/../build/tess}

# Seeds: the kinds of file each reader meets in real use.
seed() {
    name=$1 dir=$2
    case $name in
    keys)
        openssl genpkey -algorithm ed25519 -out "$dir/ed25519.pem"
        openssl pkey -in "$dir/ed25519.pem" -pubout -out "$dir/ed25519.pub"
        openssl genrsa -traditional -out "$dir/rsa.pem" 1024
        openssl rsa -in "$dir/rsa.pem" -RSAPublicKey_out -out "$dir/rsa.pub"
        for f in ed25519.pem ed25519.pub rsa.pem rsa.pub; do
            sed '/-----/d' "$dir/$f" | base64 -d >"$dir/$f.der"
        done ;;
    certs)
        n=0
        for f in /etc/ssl/certs/*.pem; do
            [ -f "$f" ] || continue
            cp "$f" "$dir/$(basename "$f")"
            openssl x509 -in "$f" -outform DER -out "$dir/$(basename "$f").der"
            n=$((n + 1))
            [ "$n" -lt 8 ] || break
        done ;;
    envelope)
        printf 'Seed passphrase 1' >"$dir/.pass"
        for cipher in aes-256-gcm chacha20-poly1305; do
            printf 'seed text' | "$tess" encrypt --cipher "$cipher" --passphrase-file "$dir/.pass" >"$dir/$cipher.txt"
            base64 -d <"$dir/$cipher.txt" >"$dir/$cipher.bin"
        done
        rm "$dir/.pass" ;;
    jwk)
        # A JWKS of every key type, a lone JWK, PEM and DER public keys, a certificate
        /usr/bin/python3 -c '
import json, sys, jwt
from cryptography.hazmat.primitives.asymmetric import rsa, ec, ed25519
from jwt.algorithms import RSAAlgorithm, ECAlgorithm, OKPAlgorithm
keys = [json.loads(RSAAlgorithm.to_jwk(rsa.generate_private_key(65537, 2048).public_key()))]
keys += [json.loads(ECAlgorithm.to_jwk(ec.generate_private_key(c).public_key())) for c in (ec.SECP256R1(), ec.SECP521R1())]
keys.append(json.loads(OKPAlgorithm.to_jwk(ed25519.Ed25519PrivateKey.generate().public_key())))
for i, k in enumerate(keys): k["kid"] = "k%d" % i
keys[0]["alg"], keys[1]["use"], keys[2]["key_ops"] = "RS256", "enc", ["verify"]
d = sys.argv[1]
open(d + "/jwks", "w").write(json.dumps({"keys": keys}))
open(d + "/jwk", "w").write(json.dumps(keys[1]))' "$dir"
        openssl genpkey -algorithm ec -pkeyopt ec_paramgen_curve:P-384 -out "$dir/.ec.pem"
        openssl pkey -in "$dir/.ec.pem" -pubout -out "$dir/ec.pub"
        openssl pkey -in "$dir/.ec.pem" -pubout -outform DER -out "$dir/ec.pub.der"
        openssl req -x509 -key "$dir/.ec.pem" -subj /CN=seed -days 1 -out "$dir/cert.pem"
        openssl x509 -in "$dir/cert.pem" -outform DER -out "$dir/cert.der"
        rm "$dir/.ec.pem" ;;
    tokens)
        # RFC 7519's example token, an otpauth link, a Base32 secret
        printf 'eyJ0eXAiOiJKV1QiLA0KICJhbGciOiJIUzI1NiJ9.eyJpc3MiOiJqb2UiLA0KICJleHAiOjEzMDA4MTkzODAsDQogImh0dHA6Ly9leGFtcGxlLmNvbS9pc19yb290Ijp0cnVlfQ.dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk' >"$dir/jwt"
        printf 'otpauth://totp/Example:alice@example.com?secret=JBSWY3DPEHPK3PXP&issuer=Example&digits=8&period=60&algorithm=SHA256' >"$dir/otpauth"
        printf 'JBSWY3DPEHPK3PXP' >"$dir/base32" ;;
    passwords)
        printf 'password' | argon2 somesaltsomesalt -id -m 6 -t 1 -p 1 -e >"$dir/argon2id"
        printf 'password' | argon2 somesaltsomesalt -i -m 6 -t 2 -p 2 -v 10 -e >"$dir/argon2i"
        /usr/bin/python3 -c 'import bcrypt, sys; sys.stdout.buffer.write(bcrypt.hashpw(b"password", bcrypt.gensalt(4)))' >"$dir/bcrypt" ;;
    args)
        i=0
        while [ "$i" -lt 17 ]; do
            printf "\\$(printf %o "$i")--help" >"$dir/help$i"
            printf "\\$(printf %o "$i")text\\000--cipher\\000chacha20-poly1305\\000--bits\\0004096\\000--" >"$dir/options$i"
            i=$((i + 1))
        done ;;
    migration)
        # A payload of two accounts (a TOTP and an HOTP one), laid out as the export format has it
        /usr/bin/python3 -c '
import sys
def varint(v):
    out = b""
    while v >= 0x80:
        out += bytes([v & 0x7F | 0x80]); v >>= 7
    return out + bytes([v])
def field(n, data): return varint(n << 3 | 2) + varint(len(data)) + data
def number(n, v): return varint(n << 3) + varint(v)
a = field(1, b"Hello!\xde\xad\xbe\xef") + field(2, b"alice") + field(3, b"Example") + number(4, 1) + number(5, 1) + number(6, 2)
b = field(1, b"12345678901234567890") + field(2, b"Bank:bob") + field(3, b"Bank") + number(4, 3) + number(5, 2) + number(6, 1) + number(7, 42)
sys.stdout.buffer.write(field(1, a) + field(1, b) + number(2, 1) + number(3, 1) + number(4, 0) + number(5, 7))' >"$dir/payload" ;;
    qr_image)
        # Small codes as PNG (grey, RGB, inverted) and JPEG
        qrencode -s 2 -o "$dir/totp.png" 'otpauth://totp/x?secret=JBSWY3DPEHPK3PXP'
        qrencode -s 2 -o "$dir/hotp.png" 'otpauth://hotp/x?secret=JBSWY3DPEHPK3PXP&counter=1'
        /usr/bin/convert "$dir/totp.png" -negate "$dir/inverted.png"
        /usr/bin/convert "$dir/totp.png" -type TrueColor "$dir/rgb.png"
        /usr/bin/convert "$dir/totp.png" -quality 50 "$dir/totp.jpg" ;;
    base64) printf 'AAEC/w==' >"$dir/b64" ;;
    hex) printf '00ff10AB' >"$dir/hex" ;;
    esac 2>/dev/null || true
}

status=0
mkdir -p "$build/crashes"
for target in "$build"/fuzz_*; do
    [ -x "$target" ] || continue
    name=${target##*/fuzz_}
    if [ -n "${FUZZ_ONLY:-}" ] && ! echo " $FUZZ_ONLY " | grep -q " $name "; then continue; fi
    corpus="$build/corpus/$name"
    if [ ! -d "$corpus" ]; then
        mkdir -p "$corpus"
        seed "$name" "$corpus"
    fi
    limit="-max_total_time=$seconds${FUZZ_RUNS:+ -runs=$FUZZ_RUNS}"
    echo "== $name ($limit)"
    # shellcheck disable=SC2086 # the limit is one or two options
    "$target" $limit -print_final_stats=1 -artifact_prefix="$build/crashes/$name-" -timeout=25 \
        -rss_limit_mb=2048 "$corpus" 2>"$build/$name.log" || { status=1; tail -n 40 "$build/$name.log"; }
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' "$build/$name.log" |
        tr '\n' ' '
    echo
done
exit $status
