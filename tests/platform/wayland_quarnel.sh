#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Quarnel on a real Wayland compositor, no X server anywhere: sway, headless, without Xwayland.
# The window maps with the desktop file's name as its app_id, a screenshot is taken, the
# compositor sends the close request, and Quarnel ends with status 0 and nothing on stdout.
# sway refuses to run as root: as root, compositor and Quarnel run as the user nobody.
#   wayland_quarnel.sh QUARNEL DESKTOP_FILE [SCREENSHOT]
set -euo pipefail
quarnel=$(realpath "$1") desktop=$2 shot=${3:-}
fail() { echo "wayland: $*" >&2; [[ -f "$rt/sway.log" ]] && tail -20 "$rt/sway.log" >&2; exit 1; }

rt=$(mktemp -d) # XDG_RUNTIME_DIR: 0700, owned by whoever runs the compositor
as_user=()
if [[ $(id -u) -eq 0 ]]; then
  # A copy the user can reach, wherever the build lies (a root-only home, say).
  cp "$quarnel" "$rt/quarnel"
  quarnel="$rt/quarnel"
  chown -R nobody:nogroup "$rt"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi
chmod 0700 "$rt"
sway_pid=""
cleanup() {
  [[ -n "$sway_pid" ]] && kill "$sway_pid" 2>/dev/null && wait "$sway_pid" 2>/dev/null
  rm -rf "$rt"
}
trap cleanup EXIT

cat >"$rt/sway.config" <<'CONFIG'
xwayland disable
output HEADLESS-1 resolution 800x600
CONFIG
base_env=(env -i PATH=/usr/bin:/bin HOME="$rt" XDG_RUNTIME_DIR="$rt")
"${base_env[@]}" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  "${as_user[@]}" sway -c "$rt/sway.config" >"$rt/sway.log" 2>&1 &
sway_pid=$!

socket="" display=""
for _ in $(seq 100); do
  socket=$(compgen -G "$rt/sway-ipc.*.sock" | head -1 || true)
  display=$(compgen -G "$rt/wayland-[0-9]" | head -1 || true)
  display=${display##*/}
  [[ -n "$socket" && -n "$display" ]] && break
  kill -0 "$sway_pid" 2>/dev/null || fail "sway ended before it was ready"
  sleep 0.1
done
[[ -n "$socket" && -n "$display" ]] || fail "sway did not come up"
msg() { "${base_env[@]}" "${as_user[@]}" swaymsg -s "$socket" "$@"; }

"${base_env[@]}" WAYLAND_DISPLAY="$display" GDK_BACKEND=wayland NO_AT_BRIDGE=1 \
  "${as_user[@]}" "$quarnel" >"$rt/out" 2>"$rt/err" &
quarnel_pid=$!

tree=""
for _ in $(seq 200); do
  tree=$(msg -t get_tree -r 2>/dev/null || true)
  grep -q '"name": "Quarnel"' <<<"$tree" && break
  kill -0 "$quarnel_pid" 2>/dev/null || fail "Quarnel ended before its window showed: $(cat "$rt/err")"
  sleep 0.1
done
grep -q '"name": "Quarnel"' <<<"$tree" || fail "no window named Quarnel"
app_id=$(grep -o '"app_id": "[^"]*"' <<<"$tree" | head -1 | sed 's/.*: "\(.*\)"/\1/')
expected=$(basename "$desktop" .desktop)
[[ "$app_id" == "$expected" ]] || fail "app_id is '$app_id', the desktop file is '$expected'"
grep -q '"shell": "xdg_shell"' <<<"$tree" || fail "the window is not a Wayland (xdg_shell) window"

sleep 0.3 # let the label be drawn
"${base_env[@]}" WAYLAND_DISPLAY="$display" "${as_user[@]}" grim "$rt/shot.png" ||
  fail "grim could not take a screenshot"
file "$rt/shot.png" | grep -q 'PNG image data, 800 x 600' || fail "screenshot: $(file "$rt/shot.png")"
[[ -n "$shot" ]] && cp "$rt/shot.png" "$shot"

msg '[title="^Quarnel$"] kill' >/dev/null || fail "swaymsg kill failed"
status=0
wait "$quarnel_pid" || status=$?
[[ $status -eq 0 ]] || fail "Quarnel ended with status $status: $(cat "$rt/err")"
[[ ! -s "$rt/out" ]] || fail "Quarnel wrote to stdout: $(cat "$rt/out")"
echo "wayland: window mapped (app_id $app_id), screenshot taken, closed by the compositor, status 0"
