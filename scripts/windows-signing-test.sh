#!/usr/bin/env bash
# Signs the Windows packages as a release is signed, with a throwaway certificate made on the spot, and checks
# the signatures with osslsigncode: both programs (also as the zip holds them), the installer and the uninstaller
# it packs. A signed file changed afterwards and an unsigned one must fail the check. A time-stamp server that
# cannot be reached (a closed port on this machine) leaves the files signed without a time stamp, with a word.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
fail() { echo "windows-signing-test: FAILED: $*" >&2; exit 1; }
ok() { echo "windows-signing-test: ok: $*"; }

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
password="$(openssl rand -hex 16)"
openssl req -x509 -newkey rsa:3072 -sha256 -nodes -days 2 -subj "/CN=zelvo throwaway test signer/O=zelvo" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
  -keyout "$scratch/key.pem" -out "$scratch/cert.pem" 2>/dev/null || fail "openssl made no certificate"
openssl pkcs12 -export -inkey "$scratch/key.pem" -in "$scratch/cert.pem" -out "$scratch/signer.p12" \
  -passout "pass:$password" || fail "openssl made no PKCS#12 file"

out="$scratch/signed"
ZELVO_SIGN_PKCS12="$scratch/signer.p12" ZELVO_SIGN_PASSWORD="$password" ZELVO_SIGN_TIMESTAMP_URL=http://127.0.0.1:9/ \
  ZELVO_WINDOWS_PACKAGES_OUT="$out" bash "$root/scripts/windows-package.sh" >"$scratch/package.log" 2>&1 ||
  fail "windows-package.sh with a certificate: $(cat "$scratch/package.log")"
signed_count="$(grep -c '^windows-sign: signed .* (no time stamp)$' "$scratch/package.log" || true)"
[ "$signed_count" -eq 4 ] || fail "expected 4 files signed without a time stamp: $(cat "$scratch/package.log")"
grep -q 'gave no time stamp' "$scratch/package.log" || fail "the unreachable time-stamp server went unmentioned"
ok "windows-package.sh signed the 2 programs, the uninstaller and the installer; the unreachable time-stamp" \
  "server was said and skipped"

verify() { osslsigncode verify -CAfile "$scratch/cert.pem" -in "$1" 2>&1; }
mkdir "$scratch/zip"
unzip -q "$out"/*-windows-portable.zip -d "$scratch/zip"
for file in "$out/programs/zelvo-configurator.exe" "$out/programs/zelvo-cli.exe" "$out/signed-uninstaller.exe" \
  "$out"/*-setup.exe "$scratch"/zip/*/zelvo-cli.exe; do
  report="$(verify "$file")" || fail "osslsigncode verify $(basename "$file"):
$report"
  grep -q '^Signature verification: ok' <<<"$report" || fail "$(basename "$file"): $report"
  echo "--- osslsigncode verify ${file#"$scratch/"}"
  grep -E '^(Message digest algorithm|Current message digest|Calculated message digest|Signer|[[:space:]]*Subject:|Signature verification|Number of verified signatures)' <<<"$report" || true
done

# The check can fail: a byte of the signed installer changed, and the installer built without a certificate.
cp "$out"/*-setup.exe "$scratch/changed.exe"
size="$(stat -c %s "$scratch/changed.exe")"
printf 'X' | dd of="$scratch/changed.exe" bs=1 seek=$(( size / 3 )) conv=notrunc status=none
! verify "$scratch/changed.exe" >/dev/null || fail "a changed signed installer still verifies"
# shellcheck disable=SC1091
source "${ZELVO_WINDOWS_BUILD_DIR:-$root/build-windows}/generated/packages.env"
# shellcheck disable=SC2154
! verify "$zelvo_installer" >/dev/null || fail "the unsigned installer verifies"
ok "a signed installer changed afterwards and the unsigned installer fail osslsigncode verify"
