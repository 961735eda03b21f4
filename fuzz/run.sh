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
build=${1:-build-asan}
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
        done
        # A bundle with text and a key before its blocks, as openssl pkcs12 -nokeys and servers write them
        openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$dir/.key" -subj /CN=seed \
            -days 1 -out "$dir/.cert"
        { printf 'Bag Attributes\n    localKeyID: 01\nsubject=CN = seed\n'; cat "$dir/.key" "$dir/.cert"; \
          cat /etc/ssl/certs/ISRG_Root_X1.pem; } >"$dir/bundle.pem"
        rm "$dir/.key" "$dir/.cert" ;;
    requests)
        # Requests PEM and DER, PKCS#12 files modern and legacy (password "seed"), a key and certificate
        openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$dir/key.pem"
        openssl req -new -key "$dir/key.pem" -subj /CN=seed -addext subjectAltName=DNS:seed.example -out "$dir/req.pem"
        openssl req -in "$dir/req.pem" -outform DER -out "$dir/req.der"
        openssl req -x509 -key "$dir/key.pem" -subj /CN=seed -days 1 -out "$dir/cert.pem"
        openssl pkcs12 -export -in "$dir/cert.pem" -inkey "$dir/key.pem" -passout pass:seed -out "$dir/modern.p12"
        openssl pkcs12 -export -legacy -in "$dir/cert.pem" -inkey "$dir/key.pem" -passout pass:seed -out "$dir/legacy.p12"
        cat "$dir/key.pem" "$dir/cert.pem" >"$dir/key-and-cert.pem"
        rm "$dir/key.pem" ;;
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
    ssh_keys)
        # Every key type ssh-keygen makes, plain and protected (1 round), and the files keys live in
        for t in ed25519 ecdsa rsa; do
            ssh-keygen -q -t "$t" -N '' -C "seed $t" -f "$dir/$t"
            ssh-keygen -q -t "$t" -N 'p' -a 1 -f "$dir/$t.pass"
            ssh-keygen -e -f "$dir/$t.pub" >"$dir/$t.rfc"
            sed '/-----/d' "$dir/$t" | base64 -d >"$dir/$t.bin"
        done
        { printf 'command="a b",no-pty '; cat "$dir/ed25519.pub"; printf 'host,1.2.3.4 '; cut -d' ' -f1,2 "$dir/ecdsa.pub"; } >"$dir/lines"
        printf 'alice@example.com namespaces="git",valid-before="20300101Z" ' | cat - "$dir/ed25519.pub" >"$dir/allowed"
        rm -f "$dir"/*.pass.pub ;;
    sshsig)
        ssh-keygen -q -t ed25519 -N '' -f "$dir/.k"
        printf 'data' | ssh-keygen -Y sign -f "$dir/.k" -n file - >"$dir/ed25519.sig"
        ssh-keygen -q -t ecdsa -N '' -f "$dir/.e"
        printf 'data' | ssh-keygen -Y sign -f "$dir/.e" -n git - >"$dir/ecdsa.sig"
        sed '/-----/d' "$dir/ed25519.sig" | base64 -d >"$dir/ed25519.bin"
        rm -f "$dir/.k" "$dir/.k.pub" "$dir/.e" "$dir/.e.pub" ;;
    age)
        # Files of every kind tess writes, to an X25519 key and a passphrase, binary and armored
        "$tess" age keygen -o "$dir/.key" 2>/dev/null
        "$tess" age recipient "$dir/.key" >"$dir/.pub"
        printf 'fuzz' >"$dir/.pass"
        head -c 70000 /dev/urandom >"$dir/.plain"
        "$tess" age encrypt -R "$dir/.pub" -o "$dir/x25519.age" "$dir/.plain"
        "$tess" age encrypt -R "$dir/.pub" -a -o "$dir/x25519.armored" "$dir/.plain"
        printf 'seed' | "$tess" age encrypt --passphrase-file "$dir/.pass" --work-factor 2 -a >"$dir/scrypt.armored"
        cp "$dir/.pub" "$dir/recipients"
        rm "$dir/.key" "$dir/.pub" "$dir/.pass" "$dir/.plain" ;;
    base64) printf 'AAEC/w==' >"$dir/b64" ;;
    hex) printf '00ff10AB' >"$dir/hex" ;;
    sums)
        # Lists of every coreutils tool in both forms, with awkward names
        printf 'abc' >"$dir/.f"
        printf 'x' >"$dir/.back\\slash"
        for tool in sha256sum sha512sum b2sum md5sum; do
            (cd "$dir" && "$tool" .f .back\\slash >"$dir/$tool.gnu" && "$tool" --tag .f >"$dir/$tool.bsd")
        done
        printf '\357\273\277# comment\r\n%s  with space\r\n' "$(sha256sum <"$dir/.f" | cut -d' ' -f1)" >"$dir/crlf-bom"
        printf 'sha384-ywB1P0WjXou1oD1pmsZQBycsMqsO3tFjGotgWkP/W+2AhgcroefMI1i67KE0yCWn' >"$dir/sri"
        printf 'ba:78:16:bf:8f:01:cf:ea:41:41:40:de:5d:ae:22:23:b0:03:61:a3:96:17:7a:9c:b4:10:ff:61:f2:00:15:ad' >"$dir/pairs"
        rm "$dir/.f" "$dir/.back\\slash" ;;
    esac 2>/dev/null || true
}

# Targets run side by side, one per core (FUZZ_JOBS), each writing its own
# log; their summaries are printed in order once a batch is done.
jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 1)}
run_target() {
    target=$1 name=$2 corpus=$3
    # shellcheck disable=SC2086 # the limit is one or two options
    if "$target" $limit -print_final_stats=1 -artifact_prefix="$build/crashes/$name-" -timeout=25 \
        -rss_limit_mb=2048 "$corpus" 2>"$build/$name.log"; then
        echo 0 >"$build/$name.status"
    else
        echo 1 >"$build/$name.status"
    fi
}
report() {
    for name in $batch; do
        echo "== $name ($limit)"
        if [ "$(cat "$build/$name.status")" != 0 ]; then
            status=1
            tail -n 40 "$build/$name.log"
        fi
        grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' \
            "$build/$name.log" | tr '\n' ' '
        echo
    done
}

status=0
mkdir -p "$build/crashes"
limit="-max_total_time=$seconds${FUZZ_RUNS:+ -runs=$FUZZ_RUNS}"
batch=""
running=0
for target in "$build"/fuzz_*; do
    [ -x "$target" ] || continue
    name=${target##*/fuzz_}
    if [ -n "${FUZZ_ONLY:-}" ] && ! echo " $FUZZ_ONLY " | grep -q " $name "; then continue; fi
    corpus="$build/corpus/$name"
    if [ ! -d "$corpus" ]; then
        mkdir -p "$corpus"
        seed "$name" "$corpus"
    fi
    run_target "$target" "$name" "$corpus" &
    batch="$batch $name"
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait
        report
        batch="" running=0
    fi
done
wait
report
exit $status
