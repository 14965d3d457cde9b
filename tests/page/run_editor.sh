#!/usr/bin/env bash
# Runs the editor tool (first argument) with the rest of the arguments inside an X session, and
# cancels the modal impulse file dialog with Escape, as a user would, when the page opens it.
tool=$1; shift
"$tool" "$@" &
pid=$!
( win=$(timeout 60 xdotool search --sync --name "Load an impulse response" | head -1) && sleep 0.5 &&
  xdotool windowfocus --sync "$win" key --clearmodifiers Escape ) >/dev/null 2>&1 &
wait "$pid"
