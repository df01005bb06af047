#!/usr/bin/env bash
# Starts the real window under Xvfb with a Chinese font, types a key as a user would, and saves
# screenshots of the key dialog and the main window to docs/screenshots/.
# Usage: scripts/screenshots.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=docs/screenshots
mkdir -p "$out"

work=$(mktemp -d)
trap 'kill "${app_pid:-0}" "${xvfb_pid:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT

# A small working directory to show in the tree.
mkdir -p "$work/照片/2026" "$work/文档" "$work/工作"
head -c 3000000 /dev/urandom >"$work/照片/2026/海边.jpg"
head -c 420000 /dev/urandom >"$work/照片/2026/生日.jpg"
head -c 52000 /dev/urandom >"$work/文档/简历.docx"
head -c 8000 /dev/urandom >"$work/文档/notes.txt"
head -c 150000 /dev/urandom >"$work/工作/报表.xlsx"
head -c 2000 /dev/urandom >"$work/readme.txt"

export DISPLAY=:97
Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

(cd "$work" && exec "$OLDPWD/$build/bin/quillet") &
app_pid=$!

window_named() {
    for _ in $(seq 100); do
        if id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1) && [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    echo "no window named $1" >&2
    return 1
}

login=$(window_named "设定密码")
xdotool windowfocus --sync "$login" || true
sleep 0.3
xdotool key Tab
xdotool type --delay 30 "abcd"
xdotool key Tab
xdotool type --delay 30 "abcd"
sleep 0.3
import -window "$login" "$out/key-dialog.png"
xdotool key Return

# On a volume without a serial number the program says so once before the window opens.
sleep 1
if box=$(xdotool search --onlyvisible --name '^quillet$' 2>/dev/null | head -1) && [ -n "$box" ]; then
    import -window "$box" "$out/no-serial-message.png"
    xdotool windowfocus --sync "$box" || true
    xdotool key Return
fi
main=$(window_named "Quillet V1.0")
sleep 1
import -window "$main" "$out/main-window.png"
echo "saved $out/key-dialog.png and $out/main-window.png"
