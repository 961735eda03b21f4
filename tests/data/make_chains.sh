#!/bin/sh
# Certificate chains for the tests, made by openssl into the folder named:
#   root.pem       Example Root, a CA (EC P-256, ten years)
#   int.pem        Example Intermediate, issued by it
#   leaf.pem       leaf.example (DNS leaf.example, TLS server), issued by that
#   chain.pem      leaf, intermediate, root; chain2.pem leaf, intermediate
#   short_*.pem    an intermediate valid for two days, and its leaf
#   wrong_*.pem    a leaf signed by another key under the intermediate's name
#   noca_*.pem     an intermediate with CA:FALSE, and its leaf
#   strict_*.pem   a root with pathlen:0, an intermediate and a leaf under it
# Each X.pem has its key in X.key.
set -eu
dir=$1
cd "$dir"
cat >ext.cnf <<'CNF'
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[strict]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
[noca]
basicConstraints = critical, CA:FALSE
[leaf]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:$ENV::HOST
CNF
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key"; }
root() { # NAME CN SECTION
    key "$1"
    openssl req -x509 -new -key "$1.key" -subj "/CN=$2" -days 3650 -config ext.cnf -extensions "$3" -out "$1.pem"
}
issue() { # NAME CN ISSUER SECTION DAYS
    key "$1"
    openssl req -new -key "$1.key" -subj "/CN=$2" -out "$1.csr" -config ext.cnf
    HOST=$2 openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -set_serial "0x$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')" \
        -days "$5" -extfile ext.cnf -extensions "$4" -out "$1.pem" 2>/dev/null
}
export HOST=unused
root root "Example Root" ca
issue int "Example Intermediate" root ca 3650
issue leaf leaf.example int leaf 365
cat leaf.pem int.pem root.pem >chain.pem
cat leaf.pem int.pem >chain2.pem
issue short_int "Short Intermediate" root ca 2
issue short_leaf short.example short_int leaf 365
cat short_leaf.pem short_int.pem >short_chain.pem
root fake_int "Example Intermediate" ca
issue wrong_leaf wrong.example fake_int leaf 365
cat wrong_leaf.pem int.pem >wrong_chain.pem
issue noca_int "Plain Intermediate" root noca 3650
issue noca_leaf noca.example noca_int leaf 365
cat noca_leaf.pem noca_int.pem >noca_chain.pem
root strict_root "Strict Root" strict
issue strict_int "Strict Intermediate" strict_root ca 3650
issue strict_leaf strict.example strict_int leaf 365
cat strict_leaf.pem strict_int.pem >strict_chain.pem
rm -f ./*.csr
