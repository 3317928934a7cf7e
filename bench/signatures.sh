#!/usr/bin/env bash
# Signature checks of hostile mails in a GnuPG home of a "user" of its own:
# the requests a listener on 127.0.0.1 sees (named by a certificate's CRL,
# CA-issuer and OCSP URLs and by the user's key server), the GnuPG processes
# left a second after each check, whether the user's home changed, and the
# time of each check (3000 signature packets, 100 signed parts).
#   bench/signatures.sh [SIG_CHECK]   (default: build-bench/bench/sig-check)
set -euo pipefail
cd "$(dirname "$0")/.."
check=${1:-}
if [ -z "$check" ]; then
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DPEMBLOR_TESTS=OFF \
    -DPEMBLOR_GUI=OFF -DPEMBLOR_BENCH=ON >/dev/null
  cmake --build build-bench -j "${JOBS:-8}" --target sig-check >/dev/null
  check=build-bench/bench/sig-check
fi
check=$(realpath "$check")
work=$(mktemp -d /tmp/pemblor-sigbench-XXXXXX)
user=$work/user
mkdir -m 700 "$user"
printf 'pinentry-program /bin/false\nno-allow-mark-trusted\n' >"$user/gpg-agent.conf"
cleanup() {
  gpgconf --homedir "$user" --kill all 2>/dev/null || true
  gpgconf --homedir "$work/signer" --kill all 2>/dev/null || true
  [ -n "${listener:-}" ] && kill "$listener" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The listener: each connection's first line goes to requests.log.
python3 - "$work" <<'PY' &
import socket, sys, threading
work = sys.argv[1]
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(16)
open(work + "/port", "w").write(str(s.getsockname()[1]))
while True:
    c, _ = s.accept()
    c.settimeout(0.5)
    try:
        line = c.recv(512).split(b"\r\n")[0].decode("latin-1")
    except Exception:
        line = "(connection)"
    with open(work + "/requests.log", "a") as log:
        log.write((line or "(connection)") + "\n")
    c.close()
PY
listener=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")
url=http://127.0.0.1:$port
touch "$work/requests.log"

cd "$work"
# Dave's certificate from a CA the user trusts, naming URLs on the listener.
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650 \
  -subj "/CN=Evil Root CA" -addext basicConstraints=critical,CA:TRUE \
  -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout dave.key -out dave.csr \
  -subj "/CN=Dave Example/emailAddress=dave@example.org" 2>/dev/null
cat >dave.ext <<EXT
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=emailProtection
subjectAltName=email:dave@example.org
crlDistributionPoints=URI:$url/evil.crl
authorityInfoAccess=caIssuers;URI:$url/evil-ca.crt,OCSP;URI:$url/ocsp
EXT
openssl x509 -req -in dave.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out dave.pem \
  -days 3650 -extfile dave.ext 2>/dev/null
echo "$(openssl x509 -in ca.pem -noout -fingerprint -sha1 | cut -d= -f2) S relax" \
  >"$user/trustlist.txt"
# The user's OpenPGP key, and a key server the user's gpg.conf would ask.
gpg --homedir "$user" --batch --passphrase '' --quick-gen-key "Alice <alice@example.org>" \
  ed25519 sign never 2>/dev/null
gpg --homedir signer --batch --passphrase '' --quick-gen-key "Carol <carol@example.org>" \
  ed25519 sign never 2>/dev/null || { mkdir -m 700 signer &&
  gpg --homedir signer --batch --passphrase '' --quick-gen-key "Carol <carol@example.org>" \
    ed25519 sign never 2>/dev/null; }
printf 'keyserver hkp://127.0.0.1:%s\nauto-key-retrieve\n' "$port" >"$user/gpg.conf"
gpgconf --homedir "$user" --kill all

printf 'Content-Type: text/plain\r\n\r\nMeet at noon.\r\n' >content
head='From: Dave <dave@example.org>\r\nSubject: Signed\r\n'
openssl cms -sign -binary -md sha256 -in content -signer dave.pem -inkey dave.key \
  -certfile ca.pem -out chain.p7 2>/dev/null
openssl cms -sign -binary -md sha256 -in content -signer dave.pem -inkey dave.key \
  -out leaf.p7 2>/dev/null
{ printf "$head"; cat chain.p7; } >chain.eml
{ printf "$head"; cat leaf.p7; } >leaf.eml
python3 - "$user" <<'PY'
import base64, subprocess, sys
user = sys.argv[1]
content = open("content", "rb").read()
def sign(home, uid):
    return subprocess.run(["gpg", "--homedir", home, "--batch", "--local-user", uid,
                           "--detach-sign", "-o", "-", "content"], check=True,
                          capture_output=True).stdout
def crc24(data):
    crc = 0xB704CE
    for b in data:
        crc ^= b << 16
        for _ in range(8):
            crc <<= 1
            if crc & 0x1000000:
                crc ^= 0x1864CFB
    return base64.b64encode((crc & 0xFFFFFF).to_bytes(3, "big")).decode()
def armor(data):
    b = base64.b64encode(data).decode()
    lines = "\r\n".join(b[i:i + 64] for i in range(0, len(b), 64))
    return ("-----BEGIN PGP SIGNATURE-----\r\n\r\n" + lines + "\r\n=" + crc24(data) +
            "\r\n-----END PGP SIGNATURE-----\r\n").encode()
def signed(sig):
    return (b"Content-Type: multipart/signed; protocol=\"application/pgp-signature\";"
            b" micalg=pgp-sha256; boundary=\"s\"\r\n\r\n--s\r\n" + content +
            b"\r\n--s\r\nContent-Type: application/pgp-signature\r\n\r\n" + armor(sig) +
            b"\r\n--s--\r\n")
head = b"From: Alice <alice@example.org>\r\nSubject: Signed\r\nMIME-Version: 1.0\r\n"
alice = sign(user, "alice@example.org")
open("packets3000.eml", "wb").write(head + signed(alice * 3000))
one = signed(alice)
open("parts100.eml", "wb").write(head + b"Content-Type: multipart/mixed; boundary=\"o\"\r\n\r\n" +
                                 b"".join(b"--o\r\n" + one + b"\r\n" for _ in range(100)) +
                                 b"--o--\r\n")
open("keyserver.eml", "wb").write(head + signed(sign("signer", "carol@example.org")))
PY
gpgconf --homedir "$user" --kill all

state() { (cd "$user" && find . -type f -print0 | sort -z | xargs -0 sha1sum | sha1sum); }
processes() { pgrep -c -f -U "$(id -u)" -- "$user|pemblor-verify-" || true; }
printf '%-14s %-40s %9s %9s %12s\n' mail result requests processes "home changed"
for mail in chain leaf keyserver packets3000 parts100; do
  before=$(state)
  : >"$work/requests.log"
  result=$(GNUPGHOME=$user "$check" "$mail.eml")
  sleep 1
  requests=$(wc -l <"$work/requests.log")
  left=$(processes)
  after=$(state)
  changed=no
  [ "$before" = "$after" ] || changed=yes
  printf '%-14s %-40s %9s %9s %12s\n' "$mail" "$result" "$requests" "$left" "$changed"
  gpgconf --homedir "$user" --kill all
  sleep 0.3
done
