#!/usr/bin/env bash
# Keys and signatures for what an updater server offers (Ed25519, with openssl).
#
#   updater-keys.sh keygen PRIVATE.pem PUBLIC.pem     make a key pair: keep PRIVATE.pem with whoever
#                                                     publishes updates, give PUBLIC.pem to the
#                                                     updater (its publicKeyPath)
#   updater-keys.sh sign PRIVATE.pem FILE             write FILE.sig, the 64-byte signature of the
#                                                     file's bytes (for the version file)
#   updater-keys.sh manifest PRIVATE.pem PACKAGE PRODUCT VERSION
#                                                     write PACKAGE.manifest (product, version,
#                                                     size and SHA-256 of the package) and its
#                                                     signature PACKAGE.manifest.sig; PRODUCT must
#                                                     be the updater's appName, VERSION the
#                                                     version file's version
#   updater-keys.sh verify PUBLIC.pem FILE            check FILE.sig the way the updater does
set -euo pipefail

usage() {
  sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

[ $# -ge 3 ] || usage
command -v openssl >/dev/null || { echo "updater-keys.sh: openssl is not installed" >&2; exit 1; }

sign() {
  openssl pkeyutl -sign -inkey "$1" -rawin -in "$2" -out "$2.sig"
  echo "signature:   $2.sig"
}

case "$1" in
  keygen)
    [ $# -eq 3 ] || usage
    [ -e "$2" ] && { echo "updater-keys.sh: $2 exists; not overwriting a private key" >&2; exit 1; }
    mkdir -p "$(dirname "$2")" "$(dirname "$3")"
    (umask 077 && openssl genpkey -algorithm ed25519 -out "$2")
    openssl pkey -in "$2" -pubout -out "$3"
    echo "private key: $2"
    echo "public key:  $3"
    ;;
  sign)
    [ $# -eq 3 ] || usage
    sign "$2" "$3"
    ;;
  manifest)
    [ $# -eq 5 ] || usage
    case "$4$5" in *$'\n'*) echo "updater-keys.sh: a product or version is one line" >&2; exit 1 ;; esac
    hash=$(openssl dgst -sha256 -r "$3" | cut -d' ' -f1)
    size=$(wc -c < "$3" | tr -d ' ')
    printf 'product=%s\nversion=%s\nsize=%s\nsha256=%s\n' "$4" "$5" "$size" "$hash" > "$3.manifest"
    echo "manifest:    $3.manifest"
    sign "$2" "$3.manifest"
    ;;
  verify)
    [ $# -eq 3 ] || usage
    openssl pkeyutl -verify -pubin -inkey "$2" -rawin -in "$3" -sigfile "$3.sig"
    ;;
  *)
    usage
    ;;
esac
