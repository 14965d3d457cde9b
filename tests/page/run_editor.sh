#!/usr/bin/env bash
# Runs the editor tool (first argument) with the rest of the arguments inside an X session, and
# cancels the modal impulse file dialog with Escape, as a user would, when the page opens it.
tool=$1; shift
"$tool" "$@" &
pid=$!
dialog="Load an impulse response"
( win=$(timeout 60 xdotool search --sync --onlyvisible --name "$dialog" | head -1) || exit 0
  # Escape again until the dialog has gone: one still being set up may miss a key.
  for _ in $(seq 100); do
    xdotool windowfocus --sync "$win" key --clearmodifiers Escape || break
    sleep 0.1
    xdotool search --onlyvisible --name "$dialog" >/dev/null || break
  done ) >/dev/null 2>&1 &
wait "$pid"
