#!/usr/bin/env bash
# The Debian package as a user gets it: checked with lintian, installed with
# dpkg on this machine, both programs used from PATH as installed, then
# removed, leaving no installed file behind. Run by `./dev package-test`
# (as root or through sudo); it changes the machine's installed packages.
#   dist/package_test.sh PACKAGE.deb
set -euo pipefail
deb="$1"
package=pivora-builder
sudo=()
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi

step() { printf '\n== %s\n' "$*"; }
fail() { echo "package-test: FAILED: $*" >&2; exit 1; }

work="$(mktemp -d)"
pids=()
installed_here=no
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
  # A failed run removes what it installed, so the next run starts afresh.
  if [[ $installed_here == yes ]]; then "${sudo[@]}" dpkg -r "$package" >/dev/null 2>&1 || true; fi
}
trap cleanup EXIT

step "package: $deb"
dpkg-deb --field "$deb"
dpkg-deb --contents "$deb" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }'

step "lintian"
# Errors fail the test; warnings and notes are shown for the record.
lintian --display-info --fail-on error "$deb" && echo "lintian: no errors"

step "dpkg -i"
installed_here=yes
if ! "${sudo[@]}" dpkg -i "$deb"; then
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -f -y --no-install-recommends
fi
dpkg-query -W -f='${Package} ${Version} ${Status}\n' "$package" | grep -q "install ok installed" ||
  fail "the package is not installed"
installed="$work/installed-files"
dpkg-query -L "$package" | sort >"$installed"
echo "$(wc -l <"$installed") paths installed"

step "the command line from PATH"
[[ "$(command -v pivora)" == /usr/bin/pivora ]] || fail "pivora is not /usr/bin/pivora on PATH"
[[ "$(readlink -f /usr/bin/pivora)" == /usr/lib/pivora-builder/pivora ]] || fail "/usr/bin/pivora does not lead to the program folder"
pivora --version
pivora lang catalogue "/usr/lib/pivora-builder/Pivora Builder.languages"
# Sixteen pictures of 3840 x 2160, one colour each, as PNG.
python3 - "$work/pictures" <<'EOF'
import os, struct, sys, zlib
folder = sys.argv[1]
os.makedirs(folder)
width, height = 3840, 2160
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
for slot in range(16):
    row = b"\0" + bytes((slot * 15, 255 - slot * 15, 128)) * width
    data = zlib.compress(row * height, 1)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(os.path.join(folder, "picture%02d.png" % (slot + 1)), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data) + chunk(b"IEND", b""))
EOF
(cd "$work" && pivora build -o from-path --title "Package test" --author "dev package-test" pictures/picture*.png 2>&1 | tail -n 1)
pivora inspect "$work/from-path.tovi" | head -n 12

step "the desktop's view of the package"
desktop-file-validate /usr/share/applications/com.kestravo.PivoraBuilder.desktop && echo "desktop entry valid"
appstreamcli validate --no-net --no-color /usr/share/metainfo/com.kestravo.PivoraBuilder.metainfo.xml
# dpkg's trigger of shared-mime-info has built the type into the MIME database.
[[ -f /usr/share/mime/application/x-pivora-pack.xml ]] || fail "the MIME database does not know application/x-pivora-pack"
grep -q ':application/x-pivora-pack:\*\.tovi' /usr/share/mime/globs2 || fail "*.tovi is not in the MIME database"
echo "MIME database: application/x-pivora-pack, *.tovi"
man -w pivora pivora-builder
# The guides Help opens, beside the program.
for guide in /usr/lib/pivora-builder/Pivora\ Builder\ *.pdf; do
  [[ "$(head -c 5 "$guide")" == "%PDF-" ]] || fail "$guide is not a PDF"
  echo "guide: $guide"
done
[[ -f "/usr/lib/pivora-builder/Pivora Builder en.pdf" ]] || fail "no English guide, the one Help falls back to"

step "the desktop program from PATH under Xvfb"
mkdir -p "$work/elsewhere"
chmod 755 "$work"
Xvfb -displayfd 1 -screen 0 1600x900x24 -nolisten tcp >"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
[[ -s "$work/display" ]] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
display=":$(head -n 1 "$work/display")"
for _ in $(seq 100); do [[ -S "/tmp/.X11-unix/X${display#:}" ]] && break; sleep 0.1; done
export DISPLAY="$display"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM XDG_CONFIG_HOME
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
# A window mapped while the window manager is still starting stays unmapped:
# wait until it answers for the desktops it manages.
for _ in $(seq 100); do xdotool get_num_desktops >/dev/null 2>&1 && break; sleep 0.1; done
xdotool get_num_desktops >/dev/null 2>&1 || fail "openbox did not start: $(cat "$work/openbox.log")"

# Starts pivora-builder from PATH as the user, from an unrelated folder, in a
# throwaway home in Hungarian, and quits it through the close box and the quit
# question. The window must find the installed languages to keep hu_HU, and
# the preferences must land in that home's configuration folder.
use_window() { # user
  local user="$1" home="$work/home-$1"
  mkdir -p "$home/runtime"
  chmod 700 "$home/runtime"
  chown -R "$user" "$home"
  local as=()
  [[ "$user" == "$(id -un)" ]] || as=(setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups)
  (cd "$work/elsewhere" && exec "${as[@]}" env HOME="$home" XDG_RUNTIME_DIR="$home/runtime" \
    LANG=hu_HU.UTF-8 LC_ALL= LC_MESSAGES= pivora-builder >"$home/program.log" 2>&1) &
  local program=$!
  pids+=($program)
  local window
  window="$(timeout 60 xdotool search --sync --onlyvisible --name '^Pivora Builder v1\.0 \(x86\) - Kestravo$' | head -n 1)" || true
  if [[ -z "$window" ]]; then
    local running
    running="$(kill -0 "$program" 2>/dev/null && echo "is still running" || echo "has ended")"
    fail "the main window did not appear (the program $running): $(cat "$home/program.log")"
  fi
  echo "$user: main window $window: $(xdotool getwindowname "$window")"
  # The close box asks the quit question; Yes is its default button.
  xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
  local question
  question="$(timeout 30 xdotool search --sync --onlyvisible --name '^Pivora Builder$' | head -n 1)" || true
  [[ -n "$question" ]] || fail "no quit question"
  xdotool windowactivate --sync "$question" key --clearmodifiers Return
  for _ in $(seq 300); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$program" 2>/dev/null && fail "the program did not end after Yes"
  wait "$program" || fail "the program ended with code $?"
  local prefs="$home/.config/Kestravo/Pivora Builder/Pivora Builder.prefs"
  [[ -f "$prefs" ]] || fail "no preferences file at $prefs"
  grep -q "Language = hu_HU" "$prefs" || fail "the preferences do not keep hu_HU: $(cat "$prefs")"
  echo "$user: preferences saved in $prefs ($(grep Language "$prefs" | tail -n 1 | tr -d '\r'))"
}

use_window "$(id -un)"
[[ ! -e "/usr/lib/pivora-builder/Pivora Builder.prefs" ]] || fail "preferences were written into the program folder"

# A user who cannot write the program folder: a preferences file that stands
# there is not used (it could never keep the user's choice) and stays as it was.
system_prefs="/usr/lib/pivora-builder/Pivora Builder.prefs"
printf '\xEF\xBB\xBF\r\n[Language]\r\nLanguage = de_DE\r\n' >"$system_prefs"
before="$(md5sum "$system_prefs")"
use_window nobody
[[ "$(md5sum "$system_prefs")" == "$before" ]] || fail "the program folder's preferences file was changed"
rm -f "$system_prefs"
echo "nobody: the program folder's preferences file was neither used nor changed"

step "dpkg -r"
"${sudo[@]}" dpkg -r "$package"
installed_here=no
left=()
while IFS= read -r path; do
  # Folders other packages share (/usr, /usr/share/man/man1 ...) stay.
  if [[ -e "$path" || -L "$path" ]] && ! [[ -d "$path" && ! -L "$path" ]]; then left+=("$path"); fi
done <"$installed"
[[ ! -e /usr/lib/pivora-builder ]] || left+=(/usr/lib/pivora-builder)
[[ ! -e /usr/share/doc/pivora-builder ]] || left+=(/usr/share/doc/pivora-builder)
[[ ! -e /usr/share/mime/application/x-pivora-pack.xml ]] || left+=(/usr/share/mime/application/x-pivora-pack.xml)
((${#left[@]} == 0)) || fail "left behind: ${left[*]}"
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
  fail "dpkg still lists $package as installed"
fi
echo "removed; no installed file left"
echo
echo "package-test: passed"
