#!/usr/bin/env bash
# The Debian package of the build that was just made (nothing is compiled again): built by
# scripts/make-deb, checked by lintian, desktop-file-validate and appstreamcli, unpacked into a
# temporary root, where the installed program starts with a temporary data folder on a free
# port, serves its front end, reads a PDF through the commands and opens its window under Xvfb,
# both modules loaded from the installed folder. Running it adds no file to the installed tree,
# and removing the package's files leaves none. Then the install without root, into a home's
# ~/.local, with its menu entry. Exit 77 (skipped) without the packaging tools.
#   tests/package/package_test.sh SOURCE_FOLDER BUILD_FOLDER
set -euo pipefail
source_dir="$1"
build="$2"
for tool in dpkg-deb dpkg-shlibdeps lintian desktop-file-validate appstreamcli xvfb-run curl; do
  command -v "$tool" >/dev/null || { echo "package test skipped: $tool is not installed"; exit 77; }
done
[ -f "$build/icons/32x32.png" ] || { echo "package test skipped: the icons were not rendered"; exit 77; }

work="$(mktemp -d)"
pid=""
program=""
# The program is stopped, and xvfb-run then stops its display.
cleanup() {
  if [ -n "$program" ]; then kill "$program" 2>/dev/null || true; fi
  if [ -n "$pid" ]; then wait "$pid" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

package="$("$source_dir/scripts/make-deb" "$build" "$work")"
version="$("$build/src/quorvane" --version | sed -n 's/^Quorvane //p')"
[ "$(basename "$package")" = "quorvane_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "the package is named $(basename "$package")"
echo "built $(basename "$package") ($(du -k "$package" | cut -f1) KiB)"

# The dependencies come from the binaries: the C library and WebKitGTK among them.
depends="$(dpkg-deb -f "$package" Depends)"
echo "Depends: $depends"
for library in libc6 libwebkit2gtk-4.1-0 libpoppler-cpp0v5 libsodium23; do
  [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library"
done

# lintian: no error (and, as things stand, no warning either).
lintian --fail-on error --tag-display-limit 0 "$package" | tee "$work/lintian.txt"

root="$work/root"
dpkg-deb -x "$package" "$root"
desktop-file-validate "$root/usr/share/applications/app.quorvane.desktop"
grep -qx 'Exec=quorvane' "$root/usr/share/applications/app.quorvane.desktop" || fail "the package's menu entry does not run quorvane"
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/app.quorvane.desktop.metainfo.xml"
for size in 32x32 128x128 256x256; do
  icon="$root/usr/share/icons/hicolor/$size/apps/app.quorvane.desktop.png"
  [ "$(file -b "$icon" | cut -d, -f2 | tr -d ' ')" = "$size" ] || fail "$icon is $(file -b "$icon")"
done
(cd "$root" && find . -mindepth 1 \( -type f -o -type l \) | sort) >"$work/installed.txt"

# The installed program, under a virtual display, with its window.
data="$work/data"
export WEBKIT_DISABLE_COMPOSITING_MODE=1
xvfb-run -a -s "-screen 0 1600x1000x24" "$root/usr/bin/quorvane" --data-dir "$data" --port 0 \
  >"$work/out.txt" 2>&1 &
pid=$!
for _ in $(seq 600); do
  grep -q "Quorvane is running in its window at" "$work/out.txt" && break
  kill -0 "$pid" 2>/dev/null || { cat "$work/out.txt"; fail "the installed program ended"; }
  sleep 0.1
done
port="$(sed -n 's|^Quorvane is running in its window at http://127.0.0.1:\([0-9]*\)/$|\1|p' "$work/out.txt")"
[ -n "$port" ] || { cat "$work/out.txt"; fail "the installed program opened no window"; }
program="$(pgrep -f -- "^$root/usr/bin/quorvane --data-dir $data" | head -1)"
[ -n "$program" ] || fail "the installed program's process is not found"
token="$(cat "$data/bridge-token")"
auth=(-H "Authorization: Bearer $token")

page="$(curl -sf "${auth[@]}" "http://127.0.0.1:$port/index.html")"
[[ "$page" == *"<div id=\"root\">"* ]] || fail "the front end is not served: $page"

# A one-page PDF with one line of text, long enough to count as text (20 words or more).
content='BT /F1 12 Tf 50 760 Td (Installed and reading a page of plain words, enough of them for the reader to take this page as text.) Tj ET'
pdf="$(printf '%s\n' '%PDF-1.4' '1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj' \
  '2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj' \
  '3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >> endobj' \
  '4 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj' \
  "5 0 obj << /Length ${#content} >> stream" "$content" \
  'endstream endobj' 'trailer << /Root 1 0 R >>' '%%EOF' | base64 -w0)"
text="$(curl -sf "${auth[@]}" -H 'Content-Type: application/json' \
  -d "{\"name\":\"check.pdf\",\"dataBase64\":\"$pdf\"}" \
  "http://127.0.0.1:$port/api/invoke/read_document_text?wait=1")"
[[ "$text" == *"Installed and reading"* ]] || fail "the PDF was not read: $text"

# Both modules come from the installed folder, none from the build.
maps="$(grep -o '/[^ ]*quorvane_[a-z]*\.so' "/proc/$program/maps" | sort -u)"
expected="$(printf '%s\n' "$root/usr/lib/quorvane/quorvane_pdf.so" "$root/usr/lib/quorvane/quorvane_window.so")"
[ "$maps" = "$expected" ] || fail "the modules loaded are: $maps"

kill "$program"
wait "$pid" || true
pid=""
program=""

# Running it added nothing to the installed tree; removing the package's files leaves none.
(cd "$root" && find . -mindepth 1 \( -type f -o -type l \) | sort) | diff "$work/installed.txt" - ||
  fail "running the program changed the installed files"
dpkg-deb --fsys-tarfile "$package" | tar -t | sed 's|^\./||; /\/$/d; /^$/d' | sort >"$work/listed.txt"
sed 's|^\./||' "$work/installed.txt" | diff "$work/listed.txt" - || fail "the package's list differs"
(cd "$root" && xargs -d '\n' rm -f <"$work/listed.txt" && find . -mindepth 1 -type d -empty -delete)
[ -z "$(ls -A "$root")" ] || fail "removing the package's files left: $(cd "$root" && find .)"
[ -s "$data/quorvane.db" ] || fail "the data folder is gone"

# The install without root, into a home: the command, its modules beside it, the menu entry.
home="$work/home"
cmake --install "$build" --prefix "$home/.local" >/dev/null
entry="$home/.local/share/applications/app.quorvane.desktop"
desktop-file-validate "$entry"
grep -qx "Exec=$home/.local/bin/quorvane" "$entry" && grep -qx 'Icon=app.quorvane.desktop' "$entry" ||
  fail "the menu entry's Exec or Icon is wrong: $(cat "$entry")"
[ -f "$home/.local/share/icons/hicolor/256x256/apps/app.quorvane.desktop.png" ] ||
  fail "the home install has no icon"
[ "$(PATH="$home/.local/bin:$PATH" quorvane --version)" = "Quorvane $version" ] ||
  fail "the home install's command does not run"
[ -f "$home/.local/lib/quorvane/quorvane_pdf.so" ] || fail "the home install has no PDF module"
grep -qx "$entry" "$build/install_manifest.txt" || fail "the menu entry is not in the install manifest"
echo "package test passed"
