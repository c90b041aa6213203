#!/usr/bin/env bash
# Installs the library's part of the build (component "commonlib", so that the test does
# not depend on every other deliverable being built) into a temporary prefix and registers it with a temporary
# registry stand-in; checks the layout, the registry values and the folder registry.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
registry=$work/etc/registry.ini
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" --component commonlib >/dev/null
for f in lib/libcommonlib.so lib/libcommonlib.so.version \
         QVNDLG12.IN_ QVN1CP12.IN_ QVN2CP12.IN_ QvnHInfo.tx_ QVNUTL12.IN_ QVNDEV12.IN_ \
         QVNDLG12.ini QVN1CP12.ini QVN2CP12.ini QvnHInfo.txt QVNUTL12.ini QVNDEV12.ini; do
  [ -f "$prefix/$f" ] || fail "missing $f"
done
cmp -s "$prefix/QVNDLG12.IN_" "$prefix/QVNDLG12.ini" || fail "install copy differs from its template"
for t in "$prefix"/*.IN_ "$prefix"/*.tx_; do
  grep -q '^InstallVersion=12\.0\.0' "$t" || fail "$t has no InstallVersion"
done

# A reinstall keeps the settings made in the install folder's copies.
echo '[Disk]' >> "$prefix/QVNDLG12.ini"
echo 'Path=/kept' >> "$prefix/QVNDLG12.ini"
cmake --install "$build" --prefix "$prefix" --component commonlib >/dev/null
grep -qx 'Path=/kept' "$prefix/QVNDLG12.ini" || fail "a reinstall overwrote the install folder's settings"

# Other values of the registry stand-in survive.
mkdir -p "$(dirname "$registry")"
printf '[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\ProductOptions]\nProductType=WinNT\n' > "$registry"
"$source/tools/install-system.sh" "$prefix" "$registry" >/dev/null
grep -qx "InstallPath=$prefix" "$registry" || fail "InstallPath not written"
grep -qx 'SlmdInstalledMode=dword:1' "$registry" || fail "program mode not written"
grep -qx 'ProductType=WinNT' "$registry" || fail "other values lost"
[ "$(stat -c %a "$prefix/QvnLci12.ini")" = 666 ] || fail "QvnLci12.ini not writable by every user"

echo '[/home/someone/.config/Quorvin/Paperwell]' > "$prefix/QvnLci12.ini"
"$source/tools/install-system.sh" --service "$prefix/" "$registry" >/dev/null
[ "$(grep -c '^InstallPath=' "$registry")" = 1 ] || fail "InstallPath written twice"
grep -qx "InstallPath=$prefix" "$registry" || fail "trailing separator kept"
grep -qx 'SlmdInstalledMode=dword:0' "$registry" || fail "service mode not written"
grep -q someone "$prefix/QvnLci12.ini" || fail "registered folders lost"
echo "install layout and registration ok"
