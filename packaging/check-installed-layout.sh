#!/usr/bin/env bash
# The Debian package as an office uses it: built with cpack, installed with
# dpkg, used by two members of the group "ordana-upload" and by root, and
# purged again. Runs as root in a private mount namespace with an empty /opt
# and a copy of the package database, so the machine's /opt and dpkg status
# stay as they were; the group the package creates is the machine's and the
# purge removes it again. The members are plain user IDs (64601, 64602)
# without an account.
#
#   bash packaging/check-installed-layout.sh     (BUILD_DIR: another build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
[ "$(id -u)" -eq 0 ] || { echo "check-installed-layout: needs root (dpkg, other users)" >&2; exit 2; }

if [ -z "${QDX_LAYOUT_NAMESPACE:-}" ]; then
  "$root/scripts/build.sh" >/dev/null
  (cd "$build" && cpack -G DEB >/dev/null)
  deb=$(ls -t "$build"/ordana-upload_*_amd64.deb | head -n 1)
  if dpkg-query -W -f='${Status}' ordana-upload 2>/dev/null | grep -q installed; then
    echo "check-installed-layout: ordana-upload is installed on this machine; not touching it" >&2
    exit 2
  fi
  if getent group ordana-upload >/dev/null; then
    echo "check-installed-layout: the group ordana-upload exists on this machine; not touching it" >&2
    exit 2
  fi
  exec unshare --mount --propagation private env QDX_LAYOUT_NAMESPACE=1 QDX_LAYOUT_DEB="$deb" "$0" "$@"
fi

deb=$QDX_LAYOUT_DEB
app=/opt/ordana-upload
work=$(mktemp -d /tmp/qdx-layout-XXXXXX)
chmod 755 "$work"
service_pid=""
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null
  dpkg --purge ordana-upload >/dev/null 2>&1 || true
  getent group ordana-upload >/dev/null && [ -e /var/lib/ordana-upload/group-created-by-package ] && groupdel ordana-upload
  rm -rf /var/lib/ordana-upload
  umount /var/lib/dpkg 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cp -a /var/lib/dpkg "$work/dpkg"
mount -t tmpfs tmpfs /opt
# The menu entry and the icon go to /usr/share: this namespace's own.
for d in /usr/share/applications /usr/share/icons/hicolor; do
  mkdir -p "$d"
  mount -t tmpfs tmpfs "$d"
done
mount --bind "$work/dpkg" /var/lib/dpkg

failures=0
check() {   # DESCRIPTION COMMAND...: ok when the command succeeds
  local what=$1; shift
  if "$@" >/dev/null 2>&1; then printf '  ok    %s\n' "$what"; else printf '  FAIL  %s\n' "$what"; failures=$((failures + 1)); fi
}
refused() {   # DESCRIPTION COMMAND...: ok when the command fails
  local what=$1; shift
  if "$@" >/dev/null 2>&1; then printf '  FAIL  %s\n' "$what"; failures=$((failures + 1)); else printf '  ok    %s\n' "$what"; fi
}
mode_is() { [ "$(stat -c '%a %u:%G' "$1")" = "$2" ]; }   # mode uid:group
contains() { grep -q -- "$2" "$1"; }

echo "== dpkg -i $(basename "$deb")"
dpkg -i "$deb" >/dev/null
gid=$(getent group ordana-upload | cut -d: -f3)
as() { local uid=$1; shift; setpriv --reuid="$uid" --regid="$gid" --groups="$gid" -- "$@"; }
anna=64601 bernd=64602

echo "== installed layout"
check "$app is root's, 755" mode_is "$app" "755 0:root"
check "QDXAPIClientConsole is root's, 755" mode_is "$app/QDXAPIClientConsole" "755 0:root"
check "QDXAPIClient is root's, 755" mode_is "$app/QDXAPIClient" "755 0:root"
check "the toolkit module is root's, 644" mode_is "$app/lib/softXpansion/pdf-xpansion.so" "644 0:root"
check "lib/softXpansion is root's, 755" mode_is "$app/lib/softXpansion" "755 0:root"
check "logs/ is the group's, 3775" mode_is "$app/logs" "3775 0:ordana-upload"
check "temp/ is the group's, 2775" mode_is "$app/temp" "2775 0:ordana-upload"
check "QDXAPIClient.INI is the group's, 664" mode_is "$app/QDXAPIClient.INI" "664 0:ordana-upload"
bad=$(find "$app" \( -perm /022 -a ! -path "$app/logs*" -a ! -path "$app/temp*" -a ! -name QDXAPIClient.INI \) -print)
check "nothing else is writable for group or others" test -z "$bad"
desktop=/usr/share/applications/ordana-upload.desktop
check "the menu entry is installed" test -f "$desktop"
check "it starts the windowed program" contains "$desktop" "^Exec=$app/QDXAPIClient$"
check "its icon is installed" test -s /usr/share/icons/hicolor/256x256/apps/ordana-upload.png
check "it names that icon" contains "$desktop" "^Icon=ordana-upload$"
check "the settings tool README.Debian names is installed, root's, 755" mode_is "$app/qdx-settings" "755 0:root"
check "README.Debian names it where it is installed" contains "$app/README.Debian" "$app/qdx-settings"

echo "== a member of the group cannot replace a program"
refused "anna renames QDXAPIClientConsole" as $anna mv "$app/QDXAPIClientConsole" "$app/alt"
refused "anna writes a script over QDXAPIClientConsole" as $anna sh -c "echo 'id' > '$app/QDXAPIClientConsole'"
refused "anna puts a file into $app" as $anna touch "$app/QDXAPIClientConsole.neu"
refused "anna replaces the toolkit module" as $anna cp /bin/true "$app/lib/softXpansion/pdf-xpansion.so"

echo "== two members and root use it"
cp "$build/bin/qdx-testservice" "$work/"
"$root/scripts/make-test-certs.sh" "$work/certs"
chmod -R a+rX "$work/certs"
"$work/qdx-testservice" --cert "$work/certs/server.pem" --key "$work/certs/server.key" --store "$work/store" \
  --accept-default-key --port 0 --port-file "$work/port" >/dev/null 2>&1 &
service_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
check "anna saves the settings (in place, the folder is root's)" \
  as $anna "$app/qdx-settings" --app-dir "$app" --bkey firma-4711 --host "127.0.0.1:$(cat "$work/port")" \
  --ca-file "$work/certs/ca.pem" --ruhezeit 0
check "the settings file is still root's, 664" mode_is "$app/QDXAPIClient.INI" "664 0:ordana-upload"
check "the settings are anna's" contains "$app/QDXAPIClient.INI" "Host=127.0.0.1:"

run() {   # UID NAME FILES...: the member's folder with these documents, one run
  local uid=$1 name=$2; shift 2
  mkdir -p "$work/$name"
  for f in "$@"; do printf '%%PDF %s %s' "$name" "$f" > "$work/$name/$f"; done
  chown -R "$uid:$gid" "$work/$name"
  if [ "$uid" = 0 ]; then "$app/QDXAPIClientConsole" -p "$work/$name" > "$work/$name.out"
  else (umask 022; as "$uid" "$app/QDXAPIClientConsole" -p "$work/$name" > "$work/$name.out"); fi
}
empty() { [ -z "$(ls -A "$1")" ]; }
received() { [ "$(wc -l < "$work/store/received.jsonl")" -eq "$1" ]; }

run $anna anna a1.pdf a2.pdf
check "anna's documents are sent and deleted" empty "$work/anna"
check "anna's run made the log, the group's, 664" mode_is "$app/logs/uploader.LOG" "664 $anna:ordana-upload"
check "anna's run made the journal, the group's, 664" mode_is "$app/logs/uploader.journal" "664 $anna:ordana-upload"
run $bernd bernd b1.pdf
check "bernd's document is sent and deleted" empty "$work/bernd"
check "bernd's lines are in anna's log" contains "$app/logs/uploader.LOG" "bernd/b1.pdf"
mkdir -p "$work/bernd-ro" && printf '%%PDF ro' > "$work/bernd-ro/nur-lesen.pdf" && chmod 444 "$work/bernd-ro/nur-lesen.pdf"
chown -R "$bernd:$gid" "$work/bernd-ro"
(umask 022; as $bernd "$app/QDXAPIClientConsole" -p "$work/bernd-ro" > "$work/bernd-ro.out")
(umask 022; as $bernd "$app/QDXAPIClientConsole" -p "$work/bernd-ro" > "$work/bernd-ro.2.out")
check "bernd's read-only document is not sent twice (journal of anna's making)" contains "$work/bernd-ro.2.out" "bereits übertragen"
check "the service has 4 documents" received 4
refused "bernd replaces anna's log with a link" as $bernd ln -sf /etc/passwd "$app/logs/uploader.LOG"
refused "bernd removes anna's journal" as $bernd rm -f "$app/logs/uploader.journal"
run 0 root r1.pdf
check "root's document is sent and deleted" empty "$work/root"
check "root's run left the log the group's" mode_is "$app/logs/uploader.LOG" "664 $anna:ordana-upload"
rm -f "$app/logs/uploader.LOG" "$app/logs/uploader.journal"
(umask 077; run 0 root r2.pdf)
check "a log root makes under umask 077 is the group's" mode_is "$app/logs/uploader.LOG" "660 0:ordana-upload"
check "a journal root makes under umask 077 is the group's" mode_is "$app/logs/uploader.journal" "660 0:ordana-upload"
run $anna anna a3.pdf
check "anna appends to root's log" contains "$app/logs/uploader.LOG" "anna/a3.pdf"
check "the service has 7 documents" received 7

echo "== an installation in the earlier layout is taken back"
chgrp ordana-upload "$app" && chmod 2775 "$app"
mv "$app/QDXAPIClient.INI" "$work/settings.saved"
shadow_before=$(stat -c '%a %u:%g' /etc/shadow)
ln -s /etc/shadow "$app/QDXAPIClient.INI"
dpkg -i "$deb" >/dev/null 2>&1
check "$app is root's, 755 again" mode_is "$app" "755 0:root"
check "a settings file that was a link is a regular file, the group's" mode_is "$app/QDXAPIClient.INI" "664 0:ordana-upload"
check "the link's target is untouched" test "$(stat -c '%a %u:%g' /etc/shadow)" = "$shadow_before"
check "the log is kept" contains "$app/logs/uploader.LOG" "anna/a3.pdf"

echo "== dpkg --purge"
dpkg --purge ordana-upload >/dev/null 2>&1
check "the application folder is gone" test ! -e "$app"
refused "the group is gone" getent group ordana-upload

echo "== $failures failure(s)"
[ "$failures" -eq 0 ]
