#!/usr/bin/env bash
# Authenticode-signs Windows programs in place with osslsigncode (SHA-256), with the certificate that
#   ZELVO_SIGN_PKCS12     names (a PKCS#12 file, .pfx or .p12, holding the certificate chain and its key) and
#   ZELVO_SIGN_PASSWORD   unlocks (handed to osslsigncode through a pipe, never on a command line);
#   ZELVO_SIGN_TIMESTAMP_URL, when given, an RFC 3161 time-stamp server whose counter-signature keeps the
#                         signature valid after the certificate expires. Without it, or when it cannot be
#                         reached, the file is signed without a time stamp and the script says so.
# scripts/windows-package.sh calls it for the programs, the installer and the uninstaller when
# ZELVO_SIGN_PKCS12 is set.
#   scripts/windows-sign.sh FILE...
set -euo pipefail
: "${ZELVO_SIGN_PKCS12:?names no certificate}"
[ -r "$ZELVO_SIGN_PKCS12" ] || { echo "windows-sign: cannot read $ZELVO_SIGN_PKCS12" >&2; exit 1; }

sign() {  # sign <file> [osslsigncode options...]
  local file="$1" signed="$1.signing"
  shift
  rm -f "$signed"
  osslsigncode sign -pkcs12 "$ZELVO_SIGN_PKCS12" -readpass /dev/stdin -h sha256 \
    -n "zelvo Configurator" -i "https://www.zelvo.de" "$@" -in "$file" -out "$signed" \
    <<<"${ZELVO_SIGN_PASSWORD:-}" >"$signed.log" 2>&1
}

for file in "$@"; do
  if [ -n "${ZELVO_SIGN_TIMESTAMP_URL:-}" ] && sign "$file" -ts "$ZELVO_SIGN_TIMESTAMP_URL"; then
    stamp="time-stamped by $ZELVO_SIGN_TIMESTAMP_URL"
  else
    if [ -n "${ZELVO_SIGN_TIMESTAMP_URL:-}" ]; then
      echo "windows-sign: $ZELVO_SIGN_TIMESTAMP_URL gave no time stamp ($(tail -n 1 "$file.signing.log")); signing without" >&2
    fi
    sign "$file" || { cat "$file.signing.log" >&2; rm -f "$file.signing" "$file.signing.log"; exit 1; }
    stamp="no time stamp"
  fi
  mv -f "$file.signing" "$file"
  rm -f "$file.signing.log"
  echo "windows-sign: signed $(basename "$file") ($stamp)"
done
