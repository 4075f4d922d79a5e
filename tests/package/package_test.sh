#!/usr/bin/env bash
# The Debian package of the build that was just made (nothing is compiled again): built by
# scripts/make-deb, checked by lintian (no hardening tag; the copyright file passes its check of
# the format, names every part compiled in and gives the blog plugin its own licence),
# desktop-file-validate and appstreamcli; its version is its newest release's, after the one
# before. Unpacked into a temporary root, the installed program starts with a temporary data
# folder while another process holds port 17430: it serves its front end on another port, where
# a second start finds it, reads a PDF through the commands and opens its window under Xvfb with
# the installed icon, both modules loaded from the installed folder; without the installed icon
# its window has none (the build folder's is never opened). Started again while 17430 is held, it
# takes the same port each time, and Chromium keeps the chosen language over two restarts. A
# module replaced while it runs is not used; a module of another build or an empty one beside it
# refuses the start with the advice that fits (reinstall the package, or wait for the update
# dpkg is unpacking); a missing one is not looked for elsewhere. A start whose data folder
# cannot be made, one on a damaged database and one beside program files of two builds (also in
# Dutch) say so in a window, during which a second start meets the same problem, not "already
# running". Running it adds no file to the installed tree, and removing the package's files
# leaves none. Then the install without root into a home folder whose name holds a space, with
# its menu entry, and its removal, which leaves nothing even after another install rewrote the
# build's manifest. Exit 77 (skipped) without the packaging tools.
#   tests/package/package_test.sh SOURCE_FOLDER BUILD_FOLDER
set -euo pipefail
source_dir="$1"
build="$2"
for tool in dpkg-deb dpkg-shlibdeps lintian desktop-file-validate appstreamcli xvfb-run xwininfo curl node perl; do
  command -v "$tool" >/dev/null || { echo "package test skipped: $tool is not installed"; exit 77; }
done
[ -f "$build/icons/32x32.png" ] || { echo "package test skipped: the icons were not rendered"; exit 77; }

# The program speaks the desktop's language to a start that fails; English unless said here.
export LANG=C.UTF-8
unset LC_ALL LC_MESSAGES
work="$(mktemp -d)"
pid=""
program=""
holder=""
# The program is stopped, and xvfb-run then stops its display.
cleanup() {
  if [ -n "$program" ]; then kill "$program" 2>/dev/null || true; fi
  if [ -n "$pid" ]; then wait "$pid" || true; fi
  if [ -n "$holder" ]; then kill "$holder" 2>/dev/null || true; fi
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

# lintian: no error and no warning, and none of the information tags of a binary built without
# Debian's hardening flags.
lintian --fail-on error,warning --display-info --tag-display-limit 0 "$package" | tee "$work/lintian.txt"
! grep -q 'hardening-' "$work/lintian.txt" || fail "lintian reports a hardening tag"

# The copyright file names every npm package of the bundle (the build's own list) and every
# header-only library whose code the program's objects include (the build's dependency records).
copyright="$(dpkg-deb --fsys-tarfile "$package" | tar -xO ./usr/share/doc/quorvane/copyright)"
[[ "$copyright" == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"* ]] ||
  fail "the copyright file is not in the machine-readable format"
bundled="$(node -e 'for (const key of require(process.argv[1])) console.log(key)' "$build/ui/bundled-packages.json")"
for part in node_modules/react node_modules/react-dom node_modules/@fontsource/figtree; do
  grep -qx "$part" <<<"$bundled" || fail "the build's list of bundled packages lacks $part"
done
while read -r part; do
  grep -qx "Files: ui/$part/\*" <<<"$copyright" || fail "the copyright file does not name $part"
done <<<"$bundled"
grep -q "SIL OPEN FONT LICENSE Version 1.1" <<<"$copyright" || fail "the font's licence text is missing"
# The blog plugin that the program carries keeps its own licence, the one its header names.
grep -q '^ \* License: GPL v2 or later$' "$source_dir/receivers/wordpress/quorvane/quorvane.php" ||
  fail "the plugin's header names another licence"
grep -A2 -x 'Files: receivers/wordpress/quorvane/\*' <<<"$copyright" | grep -qx 'License: GPL-2+' &&
  grep -qx 'License: GPL-2+' <<<"$copyright" &&
  grep -q '/usr/share/common-licenses/GPL-2' <<<"$copyright" ||
  fail "the copyright file does not give the blog plugin its licence"
# lintian reads the machine-readable format in a source package only: the copyright file in a
# source package of its own, with a file where each of its patterns points, passes it.
source="$work/source/quorvane-$version"
mkdir -p "$source/debian/source"
printf '%s\n' "$copyright" >"$source/debian/copyright"
for pattern in $(sed -n 's/^Files: //p' <<<"$copyright" | grep -v '^\*$'); do
  mkdir -p "$source/$(dirname "$pattern")"
  : >"$source/${pattern%\*}notice"
done
echo '3.0 (native)' >"$source/debian/source/format"
cat >"$source/debian/control" <<CONTROL
Source: quorvane
Section: web
Priority: optional
Maintainer: Quorvane <packages@quorvane.app>
Standards-Version: 4.6.2
Build-Depends: debhelper-compat (= 13)
Rules-Requires-Root: no

Package: quorvane
Architecture: any
Depends: \${misc:Depends}, \${shlibs:Depends}
Description: plan, write, check and publish search-optimised articles
 The copyright file's check.
CONTROL
printf 'quorvane (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- Quorvane <packages@quorvane.app>  %s\n' \
  "$version" "$version" "$(date -R -u)" >"$source/debian/changelog"
printf '#!/usr/bin/make -f\n%%:\n\tdh $@\n' >"$source/debian/rules"
chmod +x "$source/debian/rules"
(cd "$work/source" && dpkg-source -b "quorvane-$version" >/dev/null 2>&1) || fail "the copyright file's source package could not be made"
lintian --fail-on error,warning --tag-display-limit 0 "$work/source/quorvane_$version.dsc" ||
  fail "lintian refuses the copyright file"
if [ -f "$build/.ninja_deps" ]; then
  # One header of each folder is enough to find the package that holds them.
  headers="$(cd "$build" && ninja -t deps | awk '
    /^[^ ]/ { ours = ($1 ~ /^(src|ui)\//) }
    ours && $1 ~ /^\/usr\/include\// { folder = $1; sub(/\/[^\/]*$/, "", folder)
      if (!(folder in seen)) { seen[folder] = 1; print $1 } }')"
  for owner in $(xargs -r dpkg -S <<<"$headers" 2>/dev/null | cut -d: -f1 | tr ',' '\n' | sort -u); do
    # The kernel's and the C library's headers are the system's, not a library compiled in.
    [[ "$owner" == linux-libc-dev || "$owner" == libc6-dev ]] && continue
    dpkg -L "$owner" | grep -Eq '\.so(\.[0-9]+)*$' && continue # a shared library, linked
    grep -q "$owner" <<<"$copyright" || fail "the copyright file does not name $owner, compiled into the program"
  done
fi

root="$work/root"
dpkg-deb -x "$package" "$root"
# A release is a version of its own: the package's is the AppStream file's newest release, which
# comes after the release before it.
releases="$(grep -o '<release version="[^"]*"' "$root/usr/share/metainfo/app.quorvane.desktop.metainfo.xml" | cut -d'"' -f2)"
[ "$(head -1 <<<"$releases")" = "$version" ] || fail "the newest release listed is not $version: $releases"
previous="$(sed -n 2p <<<"$releases")"
[ -n "$previous" ] && dpkg --compare-versions "$version" gt "$previous" ||
  fail "the package's version $version does not come after the release before it ($previous)"
echo "version $version, after $previous"
desktop-file-validate "$root/usr/share/applications/app.quorvane.desktop"
grep -qx 'Exec=quorvane' "$root/usr/share/applications/app.quorvane.desktop" || fail "the package's menu entry does not run quorvane"
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/app.quorvane.desktop.metainfo.xml"
for size in 32x32 128x128 256x256; do
  icon="$root/usr/share/icons/hicolor/$size/apps/app.quorvane.desktop.png"
  [ "$(file -b "$icon" | cut -d, -f2 | tr -d ' ')" = "$size" ] || fail "$icon is $(file -b "$icon")"
done
cmp -s "$source_dir/icons/quorvane.svg" "$root/usr/share/icons/hicolor/scalable/apps/app.quorvane.desktop.svg" ||
  fail "the package lacks the scalable icon"
[ ! -e "$root/usr/share/quorvane" ] || fail "the package carries the home install's removal"
(cd "$root" && find . -mindepth 1 \( -type f -o -type l \) | sort) >"$work/installed.txt"

# Port 17430 is held by another process (unless one holds it already).
node -e 'require("net").createServer().listen(17430, "127.0.0.1")' 2>/dev/null &
holder=$!
for _ in $(seq 50); do
  (exec 3<>/dev/tcp/127.0.0.1/17430) 2>/dev/null && break
  sleep 0.1
done

# The installed program, under a virtual display, with its window.
data="$work/data"
export WEBKIT_DISABLE_COMPOSITING_MODE=1
xvfb-run -a -s "-screen 0 1600x1000x24" "$root/usr/bin/quorvane" --data-dir "$data" \
  >"$work/out.txt" 2>&1 &
pid=$!
# Waits until the program's output holds PATTERN while the process PID lives, a minute at most.
wait_for_output() { # PID PATTERN
  for _ in $(seq 600); do
    grep -q "$2" "$work/out.txt" && return 0
    kill -0 "$1" 2>/dev/null || { cat "$work/out.txt"; fail "the installed program ended"; }
    sleep 0.1
  done
}
# Starts the installed program without a window; sets program, port and address. On a free port,
# or with "default", on the port it takes by itself.
start_plain() { # [default]
  local ports=(--port 0)
  [ "${1:-}" != default ] || ports=()
  "$root/usr/bin/quorvane" --data-dir "$data" "${ports[@]}" --no-window --no-browser >"$work/out.txt" 2>&1 &
  program=$!
  wait_for_output "$program" "^Quorvane is running at"
  address="$(sed -n 's|^Quorvane is running at \(http://127.0.0.1:[0-9]*/.*\)$|\1|p' "$work/out.txt")"
  port="$(sed -n 's|^Quorvane is running at http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$work/out.txt")"
  [ -n "$port" ] || { cat "$work/out.txt"; fail "the installed program does not serve"; }
  # Every run has a token of its own.
  auth=(-H "Authorization: Bearer $(sed -n 's|^Quorvane is running at .*/#token=\([0-9a-f]*\)$|\1|p' "$work/out.txt")")
}
stop_plain() {
  kill "$program"
  wait "$program" || true
  program=""
}
# The _NET_WM_ICON of the window that the program PID shows on its display; "none" without one.
window_icon() { # PID
  local display authority window
  display="$(tr '\0' '\n' <"/proc/$1/environ" | sed -n 's/^DISPLAY=//p')"
  authority="$(tr '\0' '\n' <"/proc/$1/environ" | sed -n 's/^XAUTHORITY=//p')"
  window="$(XAUTHORITY="$authority" xwininfo -display "$display" -root -tree | sed -n 's/^ *\(0x[0-9a-f]*\) "Quorvane": (.*/\1/p' | head -1)"
  [ -n "$window" ] || fail "the program shows no window"
  XAUTHORITY="$authority" xprop -display "$display" -id "$window" _NET_WM_ICON | head -c 200
}

wait_for_output "$pid" "Quorvane is running in its window at"
port="$(sed -n 's|^Quorvane is running in its window at http://127.0.0.1:\([0-9]*\)/$|\1|p' "$work/out.txt")"
[ -n "$port" ] || { cat "$work/out.txt"; fail "the installed program opened no window"; }
[ "$port" != 17430 ] || fail "the program serves on the port that another process holds"
program="$(pgrep -f -- "^$root/usr/bin/quorvane --data-dir $data" | head -1)"
[ -n "$program" ] || fail "the installed program's process is not found"
# A second start, as from the menu, finds it on its port and brings it forward.
"$root/usr/bin/quorvane" --data-dir "$data" --no-window >"$work/second.txt" 2>&1 ||
  { cat "$work/second.txt"; fail "the second start did not reach the first"; }
grep -q "it was brought forward" "$work/second.txt" || fail "the second start said: $(cat "$work/second.txt")"
token="$(cat "$data/bridge-token")"
auth=(-H "Authorization: Bearer $token")

page="$(curl -sf "${auth[@]}" "http://127.0.0.1:$port/index.html")"
[[ "$page" == *"<div id=\"root\">"* ]] || fail "the front end is not served: $page"

# A one-page PDF with one line of text, long enough to count as text (20 words or more).
read_pdf() { # PORT: the answer of read_document_text
  curl -s "${auth[@]}" -H 'Content-Type: application/json' \
    -d "{\"name\":\"check.pdf\",\"dataBase64\":\"$pdf\"}" \
    "http://127.0.0.1:$1/api/invoke/read_document_text?wait=1"
}
content='BT /F1 12 Tf 50 760 Td (Installed and reading a page of plain words, enough of them for the reader to take this page as text.) Tj ET'
pdf="$(printf '%s\n' '%PDF-1.4' '1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj' \
  '2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj' \
  '3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >> endobj' \
  '4 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj' \
  "5 0 obj << /Length ${#content} >> stream" "$content" \
  'endstream endobj' 'trailer << /Root 1 0 R >>' '%%EOF' | base64 -w0)"
text="$(read_pdf "$port")"
[[ "$text" == *"Installed and reading"* ]] || fail "the PDF was not read: $text"

# Both modules come from the installed folder, none from the build.
maps="$(grep -o '/[^ ]*quorvane_[a-z]*\.so' "/proc/$program/maps" | sort -u)"
expected="$(printf '%s\n' "$root/usr/lib/quorvane/quorvane_pdf.so" "$root/usr/lib/quorvane/quorvane_window.so")"
[ "$maps" = "$expected" ] || fail "the modules loaded are: $maps"
icon="$(window_icon "$program")"
[[ "$icon" == "_NET_WM_ICON(CARDINAL) = "* ]] || fail "the window has no icon: $icon"
window_port="$port"

kill "$program"
wait "$pid" || true
pid=""
program=""

# Without the installed icon the window has none of its own: the program looks for it only where
# the package put it, never in the folder it was built in (whose icon is still there), and the
# icon theme of this computer has none either (unless Quorvane is installed here too: then the
# window would show the theme's, and this is not told apart).
installed_icon="$root/usr/share/icons/hicolor/256x256/apps/app.quorvane.desktop.png"
[ -f "$build/icons/128x128@2x.png" ] || fail "the build folder has no icon"
if compgen -G "/usr/share/icons/hicolor/*/apps/app.quorvane.desktop.*" >/dev/null ||
  compgen -G "${XDG_DATA_HOME:-$HOME/.local/share}/icons/hicolor/*/apps/app.quorvane.desktop.*" >/dev/null; then
  echo "the icon theme of this computer has Quorvane's icon: the window without the installed one is not checked"
else
  mv "$installed_icon" "$work/installed-icon.png"
  xvfb-run -a -s "-screen 0 1600x1000x24" \
    "$root/usr/bin/quorvane" --data-dir "$work/icon-data" >"$work/out.txt" 2>&1 &
  pid=$!
  wait_for_output "$pid" "Quorvane is running in its window at"
  program="$(pgrep -f -- "^$root/usr/bin/quorvane --data-dir $work/icon-data" | head -1)"
  sleep 1
  icon="$(window_icon "$program")"
  [[ "$icon" == *"not found"* ]] || fail "without the installed icon the window still has one: $icon"
  ! grep -q "$build" "$work/out.txt" || fail "the program looked into the build folder: $(cat "$work/out.txt")"
  kill "$program"
  wait "$pid" || true
  pid=""
  program=""
  mv "$work/installed-icon.png" "$installed_icon"
fi

# While 17430 is held, the start that gave way keeps its port from start to start (the data
# folder's fallback-port), and with it the language that Chromium keeps for the address: chosen
# once, it is still there after two restarts.
given_way="$(cat "$data/fallback-port")"
[ "$given_way" = "$window_port" ] || fail "the port given way to ($window_port) is not kept: $given_way"
profile="$work/browser-profile"
start_plain default
[ "$port" = "$given_way" ] || fail "the start took port $port, not $given_way that it gave way to before"
[ "$(node "$source_dir/tests/package/interface_language.mjs" "$profile" "$address" choose nl)" = nl ] ||
  fail "the interface language could not be chosen"
stop_plain
for restart in 1 2; do
  start_plain default
  [ "$port" = "$given_way" ] || fail "restart $restart took port $port, not $given_way"
  shown="$(node "$source_dir/tests/package/interface_language.mjs" "$profile" "$address" shown)"
  [ "$shown" = nl ] || fail "after restart $restart the interface opens in: $shown"
  stop_plain
done
echo "the port $given_way and the chosen language survived two restarts"
kill "$holder" 2>/dev/null || true
wait "$holder" 2>/dev/null || true
holder=""
modules_loaded() { grep -o '/[^ ]*quorvane_[a-z]*\.so.*' "/proc/$program/maps" | sort -u || true; }
folder="$root/usr/lib/quorvane"
cp "$folder/quorvane_pdf.so" "$work/pdf-module.so"
# The same module as if of another build: its build id changed, its size kept.
perl -0777 -pe 's/(quorvane-build-id:[^\x00]*\+)([0-9a-f]+)/$1 . ("x" x length $2)/e' \
  "$work/pdf-module.so" >"$work/other-build.so"
! cmp -s "$work/pdf-module.so" "$work/other-build.so" || fail "the module carries no build id"

# An update replaces a module while the program runs (as dpkg does, by a rename): the program
# keeps reading with the module of its own build.
start_plain
cp "$work/other-build.so" "$folder/.quorvane_pdf.so.new"
mv "$folder/.quorvane_pdf.so.new" "$folder/quorvane_pdf.so"
text="$(read_pdf "$port")"
[[ "$text" == *"Installed and reading"* ]] || fail "after the module was replaced the PDF was not read: $text"
[ "$(modules_loaded)" = "$folder/quorvane_pdf.so (deleted)" ] ||
  fail "after the module was replaced the program loaded: $(modules_loaded)"
stop_plain

# A start beside a module of another build, or an empty one, does not go on: it says which file
# and that the package must be installed again (with the command for this owner); while dpkg is
# unpacking (a file of its own beside them) it says to wait for the update instead.
refused_start() { # EXPECTED_TEXT: the start's first line
  local status=0
  LANG=C.UTF-8 "$root/usr/bin/quorvane" --data-dir "$data" --no-window --no-browser >"$work/out.txt" 2>&1 || status=$?
  [ "$status" = 1 ] || fail "a start beside a foreign module ended with status $status: $(cat "$work/out.txt")"
  [ "$(head -1 "$work/out.txt")" = "$1" ] || fail "a start beside a foreign module said: $(cat "$work/out.txt")"
}
cp "$work/other-build.so" "$folder/quorvane_pdf.so"
refused_start "Quorvane cannot start: its program files do not belong together ($folder/quorvane_pdf.so is not of the build of this program). Reinstall the package to repair them:"
[[ "$(sed -n 2p "$work/out.txt")" == *"apt install --reinstall quorvane" ]] ||
  fail "the advice gives no command: $(cat "$work/out.txt")"
: >"$folder/quorvane_pdf.so"
refused_start "Quorvane cannot start: its program files do not belong together ($folder/quorvane_pdf.so is empty or damaged). Reinstall the package to repair them:"
cp "$work/other-build.so" "$folder/quorvane_pdf.so"
: >"$folder/quorvane_window.so.dpkg-new"
refused_start "Quorvane cannot start yet: an update is being installed ($folder/quorvane_pdf.so is not of the build of this program). Start Quorvane again once the update has finished."
rm "$folder/quorvane_window.so.dpkg-new"
cp "$work/pdf-module.so" "$folder/quorvane_pdf.so"

# Without its PDF module, while the build's own lies in the build folder, the installed program
# reads no PDF and maps no module from anywhere else.
rm "$folder/quorvane_pdf.so"
[ -f "$build/src/quorvane_pdf.so" ] || fail "the build folder has no PDF module"
start_plain
text="$(read_pdf "$port")"
[[ "$text" == *"is missing or does not load"* ]] || fail "without its module the PDF read answered: $text"
[ -z "$(modules_loaded)" ] || fail "the program loaded a module from outside its folder: $(modules_loaded)"
stop_plain
cp "$work/pdf-module.so" "$folder/quorvane_pdf.so"
chmod 0644 "$folder/quorvane_pdf.so"

# A start from the menu that cannot go on shows its sentence in a window: GTK's through the window
# module, or xmessage when the window module is of another build, which also refuses the start
# with its advice. The screen is kept as build/package_test/NAME.png. While the window shows, the
# data folder is free: a second start is not told that Quorvane is running, it meets the same
# problem.
: >"$work/a-file"
mkdir -p "$work/screen" "$build/package_test"
show_refused_start() { # NAME DATA_FOLDER: the start's output in refused.txt, a second's in second.txt
  xvfb-run -a -s "-screen 0 1280x820x24 -fbdir $work/screen" bash -c '
    "$1" --data-dir "$3" >"$2/refused.txt" 2>&1 &
    shown=""
    for _ in $(seq 300); do
      xwininfo -root -tree | grep -q "\"Quorvane\": (" && { shown=1; break; }
      kill -0 $! 2>/dev/null || break
      sleep 0.1
    done
    "$1" --data-dir "$3" --no-window >"$2/second.txt" 2>&1
    sleep 1
    cp "$2/screen/Xvfb_screen0" "$2/refused.xwd"
    kill $! 2>/dev/null
    wait $! 2>/dev/null
    [ -n "$shown" ]' _ "$root/usr/bin/quorvane" "$work" "$2" ||
    { cat "$work/refused.txt"; fail "no window showed why the start stopped ($1)"; }
  ! grep -q "already running" "$work/second.txt" ||
    fail "a start while the window of $1 showed said: $(cat "$work/second.txt")"
  node "$source_dir/tests/package/xwd-to-png.mjs" "$work/refused.xwd" "$build/package_test/$1.png"
  echo "the window of the refused start: $build/package_test/$1.png"
}
show_refused_start start-refused "$work/a-file/data"
grep -q "^The folder $work/a-file/data cannot be created: Not a directory$" "$work/refused.txt" ||
  fail "the refused start said: $(cat "$work/refused.txt")"
# A damaged database: the data folder's lock was taken, and is let go before the window, so the
# second start meets the damaged database too.
mkdir -m 700 "$work/damaged"
head -c 8192 /dev/urandom >"$work/damaged/quorvane.db"
show_refused_start damaged-database "$work/damaged"
damaged="^The database file $work/damaged/quorvane.db is damaged (file is not a database) and was not changed."
grep -q "$damaged" "$work/refused.txt" || fail "the start on a damaged database said: $(cat "$work/refused.txt")"
grep -q "$damaged" "$work/second.txt" ||
  fail "a start while the damaged database's window showed said: $(cat "$work/second.txt")"
cp "$folder/quorvane_window.so" "$work/window-module.so"
perl -0777 -pe 's/(quorvane-build-id:[^\x00]*\+)([0-9a-f]+)/$1 . ("x" x length $2)/e' \
  "$work/window-module.so" >"$folder/quorvane_window.so"
show_refused_start mixed-files "$data"
grep -q "^Quorvane cannot start: its program files do not belong together ($folder/quorvane_window.so is not of the build of this program). Reinstall the package to repair them:$" "$work/refused.txt" ||
  fail "the start beside a window module of another build said: $(cat "$work/refused.txt")"
LANG=nl_NL.UTF-8 show_refused_start mixed-files-nl "$data"
grep -q "^Quorvane kan niet starten: de programmabestanden horen niet bij elkaar ($folder/quorvane_window.so hoort niet bij deze build van het programma). Installeer het pakket opnieuw om ze te herstellen:$" "$work/refused.txt" ||
  fail "the Dutch start beside a window module of another build said: $(cat "$work/refused.txt")"
cp "$work/window-module.so" "$folder/quorvane_window.so"

# Running it added nothing to the installed tree; removing the package's files leaves none.
(cd "$root" && find . -mindepth 1 \( -type f -o -type l \) | sort) | diff "$work/installed.txt" - ||
  fail "running the program changed the installed files"
dpkg-deb --fsys-tarfile "$package" | tar -t | sed 's|^\./||; /\/$/d; /^$/d' | sort >"$work/listed.txt"
sed 's|^\./||' "$work/installed.txt" | diff "$work/listed.txt" - || fail "the package's list differs"
(cd "$root" && xargs -d '\n' rm -f <"$work/listed.txt" && find . -mindepth 1 -type d -empty -delete)
[ -z "$(ls -A "$root")" ] || fail "removing the package's files left: $(cd "$root" && find .)"
[ -s "$data/quorvane.db" ] || fail "the data folder is gone"

# The install without root, into a home whose name holds a space: the command, its modules beside
# it, the menu entry, the notices; the executable stripped.
home="$work/the home"
mkdir "$home"
cmake --install "$build" --prefix "$home/.local" >/dev/null
entry="$home/.local/share/applications/app.quorvane.desktop"
desktop-file-validate "$entry"
grep -qx "Exec=\"$home/.local/bin/quorvane\"" "$entry" && grep -qx 'Icon=app.quorvane.desktop' "$entry" ||
  fail "the menu entry's Exec or Icon is wrong: $(cat "$entry")"
exec_line="$(sed -n 's/^Exec=//p' "$entry")"
[ "$(eval "$exec_line --version")" = "Quorvane $version" ] || fail "the menu entry's command does not run"
[ -f "$home/.local/share/icons/hicolor/256x256/apps/app.quorvane.desktop.png" ] &&
  [ -f "$home/.local/share/icons/hicolor/scalable/apps/app.quorvane.desktop.svg" ] ||
  fail "the home install lacks an icon"
[ "$(PATH="$home/.local/bin:$PATH" quorvane --version)" = "Quorvane $version" ] ||
  fail "the home install's command does not run"
[ -f "$home/.local/lib/quorvane/quorvane_pdf.so" ] || fail "the home install has no PDF module"
[[ "$(file -b "$home/.local/lib/quorvane/quorvane")" == *", stripped"* ]] ||
  fail "the home install's executable is not stripped: $(file -b "$home/.local/lib/quorvane/quorvane")"
cmp -s "$home/.local/share/doc/quorvane/copyright" "$build/packaging/copyright" ||
  fail "the home install lacks the copyright notices"

# Another install (as `make package` does) rewrites the build's manifest; the home install's own
# removal still takes every file and every folder it made.
cmake --install "$build" --prefix "$work/elsewhere" >/dev/null
rm -r "$work/elsewhere"
! grep -q "^$home/" "$build/install_manifest.txt" || fail "the build's manifest was not rewritten"
sh "$home/.local/share/quorvane/uninstall" >/dev/null
[ -z "$(ls -A "$home")" ] || fail "the removal left: $(cd "$home" && find .)"
echo "package test passed"
