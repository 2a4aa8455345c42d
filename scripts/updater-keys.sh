#!/usr/bin/env bash
# Keys and signatures for updater packages (Ed25519, with openssl).
#
#   updater-keys.sh keygen PRIVATE.pem PUBLIC.pem   make a key pair: keep PRIVATE.pem with whoever
#                                                   publishes updates, give PUBLIC.pem to the
#                                                   updater (its publicKeyPath)
#   updater-keys.sh sign PRIVATE.pem PACKAGE        write PACKAGE.sig, the 64-byte signature of
#                                                   the package's bytes, to serve beside it
#   updater-keys.sh verify PUBLIC.pem PACKAGE       check PACKAGE.sig the way the updater does
set -euo pipefail

usage() {
  sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

[ $# -eq 3 ] || usage
command -v openssl >/dev/null || { echo "updater-keys.sh: openssl is not installed" >&2; exit 1; }

case "$1" in
  keygen)
    [ -e "$2" ] && { echo "updater-keys.sh: $2 exists; not overwriting a private key" >&2; exit 1; }
    mkdir -p "$(dirname "$2")" "$(dirname "$3")"
    (umask 077 && openssl genpkey -algorithm ed25519 -out "$2")
    openssl pkey -in "$2" -pubout -out "$3"
    echo "private key: $2"
    echo "public key:  $3"
    ;;
  sign)
    openssl pkeyutl -sign -inkey "$2" -rawin -in "$3" -out "$3.sig"
    echo "signature:   $3.sig"
    ;;
  verify)
    openssl pkeyutl -verify -pubin -inkey "$2" -rawin -in "$3" -sigfile "$3.sig"
    ;;
  *)
    usage
    ;;
esac
