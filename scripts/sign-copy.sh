#!/usr/bin/env bash
# Signs a built program so its Permissions tab names who vouches for it:
#
#   scripts/sign-copy.sh KEY.pem [PROGRAM]
#
# writes PROGRAM.sig (default build/bin/Vellora.sig) beside the program:
# {"key", "signature"}, the Ed25519 signature over "Vellora program v1", a zero
# byte and the program's SHA-256. A key among the update keys reads as the
# release key; any other as a development key. Make a key of your own with
#   openssl genpkey -algorithm ed25519 -out KEY.pem
# The program must not change after signing: any change reads as not signed.
set -euo pipefail
if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: scripts/sign-copy.sh KEY.pem [PROGRAM]" >&2
  exit 2
fi
key=$1
program=${2:-$(dirname "$0")/../build/bin/Vellora}
[[ -f $key ]] || { echo "sign-copy.sh: no key at $key" >&2; exit 1; }
[[ -f $program && ! -L $program ]] || { echo "sign-copy.sh: no program file at $program" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{ printf 'Vellora program v1\0'; openssl dgst -sha256 -binary "$program"; } >"$work/message"
openssl pkeyutl -sign -inkey "$key" -rawin -in "$work/message" -out "$work/signature"
# The raw public key is the last 32 bytes of its DER form.
openssl pkey -in "$key" -pubout -outform DER | tail -c 32 >"$work/public"
[[ $(stat -c %s "$work/signature") == 64 && $(stat -c %s "$work/public") == 32 ]] ||
  { echo "sign-copy.sh: $key is not an Ed25519 private key" >&2; exit 1; }
printf '{"key":"%s","signature":"%s"}\n' "$(base64 -w0 "$work/public")" "$(base64 -w0 "$work/signature")" >"$work/sig"
# Renamed into place, so a reader never meets half a file.
mv -f "$work/sig" "$program.sig.tmp" && mv -f "$program.sig.tmp" "$program.sig"
echo "$program.sig"
