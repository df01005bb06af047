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

# A small working directory to show in the tree. The big video is sparse: it costs no disk space,
# yet encrypting it takes long enough to show the run half-way.
mkdir -p "$work/资料/照片" "$work/资料/文档"
head -c 52000 /dev/urandom >"$work/资料/文档/1 简历.docx"
head -c 300 /dev/urandom >"$work/资料/文档/2 便签.txt"
head -c 420000 /dev/urandom >"$work/资料/照片/3 生日.jpg"
truncate -s 3G "$work/资料/照片/4 录像.mp4"
head -c 150000 /dev/urandom >"$work/资料/照片/5 海边.jpg"
head -c 8000 /dev/urandom >"$work/资料/6 报表.xlsx"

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

# Everything below the one top folder goes into the list through the tree's menu, then Start: the
# screenshot shows the run half-way, on the big video. Positions are those of the window's layout.
xdotool windowfocus --sync "$main" || true
xdotool mousemove --window "$main" 45 68 click 3
sleep 0.5
xdotool mousemove_relative 20 10 click 1
sleep 0.5
xdotool mousemove --window "$main" 490 352 click 1
sleep 0.5
if box=$(xdotool search --onlyvisible --name '^quillet$' 2>/dev/null | head -1) && [ -n "$box" ]; then
    import -window "$box" "$out/start-question.png"
    xdotool windowfocus --sync "$box" || true
    xdotool key Return
fi
sleep 1.2
import -window "$main" "$out/main-window-running.png"
echo "saved the screenshots in $out"
