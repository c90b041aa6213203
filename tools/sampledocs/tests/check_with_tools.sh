#!/usr/bin/env bash
# Checks the sample pages with libtiff's command-line tools: tiffinfo reads every TIFF page
# without a complaint, and fax2tiff, a decoder of raw fax data, decodes every headerless page
# without a bad line into the declared width and at least the declared height.  fax2tiff does not
# recognise the end of a page: it counts the EOLs of RTC (T.4) or EOFB (T.6) as up to six more
# empty lines, so the exact line count is checked by the unit tests, which parse the framing.
# Usage: check_with_tools.sh SAMPLES_DIR
set -euo pipefail
dir=$1
manifest=$dir/manifest.ini
[ -f "$manifest" ] || { echo "no manifest in $dir" >&2; exit 1; }
command -v tiffinfo >/dev/null && command -v fax2tiff >/dev/null || { echo "libtiff-tools missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

# Reads "[document.N.page.P]" sections into lines "file format width lines compression" (lines:
# those in the data, which a page header may leave unstated).
pages=$(awk -F= '
  /^\[document\.[0-9]+\.page\.[0-9]+\]/ { inpage = 1; next }
  /^\[/ { inpage = 0; next }
  inpage && $1 == "file" { file = $2 }
  inpage && $1 == "format" { format = $2 }
  inpage && $1 == "width" { width = $2 }
  inpage && $1 == "lines" { height = $2 }
  inpage && $1 == "compression" { print file, format, width, height, $2 }
' "$manifest")
[ -n "$pages" ] || { echo "no pages in $manifest" >&2; exit 1; }

tiffs=0 raws=0
while read -r file format width height compression; do
  case $format in
    1011)
      tiffs=$((tiffs + 1))
      if ! out=$(tiffinfo -D "$dir/$file" 2>&1 >/dev/null) || [ -n "$out" ]; then
        echo "tiffinfo complains about $file: $out"; fail=1
      fi ;;
    1001)
      raws=$((raws + 1))
      case $compression in
        1) mode=(-3 -1 -A) ;;
        3) mode=(-3 -2 -A) ;;
        5) mode=(-4) ;;
        *) echo "$file: unexpected compression $compression"; fail=1; continue ;;
      esac
      # -M: first bit in the most significant bit; -u: uncompressed output.
      if ! fax2tiff "${mode[@]}" -M -X "$width" -u -v -o "$work/page.tif" "$dir/$file" >"$work/log" 2>&1; then
        echo "fax2tiff rejects $file: $(cat "$work/log")"; fail=1; continue
      fi
      lines=$(tiffinfo "$work/page.tif" 2>/dev/null | sed -n 's/.*Image Width: *\([0-9]*\) *Image Length: *\([0-9]*\).*/\1 \2/p')
      read -r got_width got_height <<<"$lines"
      if [ "$got_width" != "$width" ] || [ "$got_height" -lt "$height" ] || [ "$got_height" -gt $((height + 6)) ]; then
        echo "$file: fax2tiff decodes '$lines', manifest says '$width $height'"; fail=1
      fi
      if ! grep -q "^0 total bad rows" "$work/log"; then
        echo "fax2tiff finds bad rows in $file: $(cat "$work/log")"; fail=1
      fi ;;
  esac
done <<<"$pages"

echo "checked $tiffs TIFF pages and $raws headerless pages"
[ "$tiffs" -gt 0 ] && [ "$raws" -gt 0 ] || fail=1
exit $fail
