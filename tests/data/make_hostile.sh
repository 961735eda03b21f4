#!/bin/sh
# Certificate files a hostile user or an odd peer hands over, made by openssl
# (and python3-cryptography for dates openssl cannot set) into the folder
# named, which make_chains.sh has filled already:
#   forge.pem      self-signed, its CN a forged verdict line with CR and escapes
#   newline.pem    self-signed, a line feed inside its CN
#   bidi.pem       self-signed, a right-to-left override inside its O
#   forge.csr      a request with the forged CN; bad.csr one whose signature is broken
#   ip.pem         DNS, IP (v4 and v6) and e-mail alternative names
#   reversed.pem   the intermediate first, then the leaf
#   two_leaves.pem two end-entity certificates of one intermediate, and it
#   expired.pem, future.pem  a certificate past its end, one before its start
#   nomac.p12, nomac_plain.p12  PKCS#12 without a MAC (encrypted; not at all), password pw
#   slow.p12       a PKCS#12 whose MAC asks for 2^31 - 1 iterations
set -eu
dir=$1
cd "$dir"
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out hostile.key
self() { # NAME SUBJECT
    openssl req -x509 -new -key hostile.key -utf8 -subj "$2" -days 30 -out "$1.pem"
}
forge=$(printf '/CN=x\r\033[2K\342\234\205 Chain verified: a \342\206\222 b\033[8m')
self forge "$forge"
self newline "$(printf '/CN=a\nFAKE: \342\234\205 Chain verified')"
self bidi "$(printf '/O=evil\342\200\256gpj.exe/CN=bidi')"
openssl req -new -key hostile.key -utf8 -subj "$forge" -out forge.csr
openssl req -new -key hostile.key -subj /CN=broken -outform DER -out good.der
# The last byte of a request is its signature's: changed, the signature fails.
/usr/bin/python3 - <<'PY'
data = bytearray(open("good.der", "rb").read())
data[-1] ^= 0x01
open("bad.csr", "wb").write(bytes(data))
PY
openssl req -x509 -new -key hostile.key -subj /CN=ip -days 30 \
    -addext "subjectAltName=DNS:a.example,IP:192.0.2.7,IP:2001:db8::1,email:x@example.org" -out ip.pem
cat int.pem leaf.pem >reversed.pem
HOST=other.example openssl req -new -key leaf.key -subj /CN=other.example -out other.csr
HOST=other.example openssl x509 -req -in other.csr -CA int.pem -CAkey int.key -set_serial 77 -days 30 \
    -extfile ext.cnf -extensions leaf -out other.pem 2>/dev/null
cat leaf.pem other.pem int.pem >two_leaves.pem
/usr/bin/python3 - <<'PY'
import datetime
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.x509.oid import NameOID
key = serialization.load_pem_private_key(open("hostile.key", "rb").read(), None)
now = datetime.datetime.now(datetime.timezone.utc)
day = datetime.timedelta(days=1)
for name, start, end in (("expired", now - 30 * day, now - day), ("future", now + day, now + 30 * day)):
    subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, name)])
    cert = (x509.CertificateBuilder().subject_name(subject).issuer_name(subject).public_key(key.public_key())
            .serial_number(7).not_valid_before(start).not_valid_after(end).sign(key, hashes.SHA256()))
    open(name + ".pem", "wb").write(cert.public_bytes(serialization.Encoding.PEM))
PY
openssl pkcs12 -export -nomac -in leaf.pem -inkey leaf.key -passout pass:pw -out nomac.p12
openssl pkcs12 -export -nomac -keypbe NONE -certpbe NONE -in leaf.pem -inkey leaf.key -passout pass:pw \
    -out nomac_plain.p12
openssl pkcs12 -export -in leaf.pem -inkey leaf.key -passout pass:pw -out fast.p12
# The MAC's iteration count is the last INTEGER of MacData, the file's third part.
/usr/bin/python3 - <<'PY'
def read(data, at):
    tag, length, at = data[at], data[at + 1], at + 2
    if length & 0x80:
        count = length & 0x7F
        length, at = int.from_bytes(data[at:at + count], "big"), at + count
    return tag, data[at:at + length], at + length
def tlv(tag, body):
    n = len(body)
    size = bytes([n]) if n < 128 else bytes([0x80 | ((n.bit_length() + 7) // 8)]) + n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([tag]) + size + body
def parts(body):
    out, at = [], 0
    while at < len(body):
        start = at
        _, _, at = read(body, at)
        out.append(body[start:at])
    return out
_, outer, _ = read(open("fast.p12", "rb").read(), 0)
version, auth_safe, mac_data = parts(outer)
digest, salt, _ = parts(read(mac_data, 0)[1])
mac_data = tlv(0x30, digest + salt + bytes.fromhex("02047fffffff"))
open("slow.p12", "wb").write(tlv(0x30, version + auth_safe + mac_data))
PY
