// A migration export of two accounts, written by a few lines of Python from
// the format's published field layout: account 1 ("Legacy", "old") uses MD5,
// account 2 ("ACME", "alice") is SHA-1 TOTP with the secret JBSWY3DPEHPK3PXP.
// python3 -c kMigrationExportScript prints the otpauth-migration link.
#pragma once

namespace tessara::testing_data {

inline constexpr char kMigrationExportScript[] =
    "import base64, urllib.parse\n"
    "def v(n):\n"
    "    out = b''\n"
    "    while n > 0x7f:\n"
    "        out += bytes([n & 0x7f | 0x80]); n >>= 7\n"
    "    return out + bytes([n])\n"
    "def f(k, d): return v(k << 3 | 2) + v(len(d)) + d\n"
    "def n(k, x): return v(k << 3) + v(x)\n"
    "def account(algo, name, issuer):\n"
    "    return f(1, b'Hello!\\xde\\xad\\xbe\\xef') + f(2, name) + f(3, issuer) + n(4, algo) + n(5, 1) + "
    "n(6, 2)\n"
    "p = f(1, account(4, b'old', b'Legacy')) + f(1, account(1, b'alice', b'ACME'))\n"
    "print('otpauth-migration://offline?data=' + urllib.parse.quote(base64.b64encode(p).decode(), safe=''), "
    "end='')\n";

}  // namespace tessara::testing_data
