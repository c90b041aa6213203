#!/usr/bin/env bash
# Installs what the system needs to build, run and test, from Debian's packages.
# Idempotent: packages already present are not fetched again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev              # libFuzzer and the sanitizer runtimes
  libgtest-dev libgmock-dev libbenchmark-dev
  libtirpc-dev rpcsvc-proto rpcbind     # ONC RPC, rpcgen, rpcinfo
  libtiff-dev libtiff-tools libjpeg62-turbo-dev libjpeg-turbo-progs
  imagemagick                           # independent checks of the image files written
  libqpdf-dev qpdf poppler-utils        # PDF output, and its checks (qpdf --check, pdfinfo, pdfimages)
  libsane-dev sane-utils                # the SANE backend, and scanimage to try it
  qt6-base-dev qt6-multimedia-dev         # windows; the new-document sound
  iproute2 procps psmisc
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  sudo=sudo
else
  sudo=
fi
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
