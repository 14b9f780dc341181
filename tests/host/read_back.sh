#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What the host asks of GL, recorded from outside with apitrace: frames are read back only when
# a frame is written somewhere (none at all for a headless run that records nothing), one EGL
# context serves the run, the drawable is made at the size asked for from the start, and the
# frames drawn are the creation frame, then the run's: the first layout's (frame 1) and one a
# tick. A frame written alone (--still) is the same file as that frame written among all the
# others. Every framebuffer the run makes (the view's, and the one frames are read back through)
# is deleted before the context goes.
#
# Usage: read_back.sh QUILLMERE_BINARY
set -euo pipefail

host=$1
if ! command -v apitrace >/dev/null; then
  echo "apitrace is not installed (bash scripts/setup.sh installs it)" >&2
  exit 1
fi

source "$(dirname "$0")/../../support/gl_trace.sh"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
gl_trace_command "$dir/run.trace"

# The framebuffers of a trace's calls made and not deleted by the time its context is destroyed,
# or "no eglDestroyContext".
framebuffers_left() {
  awk '
    / glGenFramebuffers\(/ { sub(/.*framebuffers = &/, ""); sub(/\).*/, ""); live[$0] = 1 }
    / glDeleteFramebuffers\(/ { sub(/.*framebuffers = &/, ""); sub(/\).*/, ""); delete live[$0] }
    / eglDestroyContext\(/ { destroyed = 1; for (name in live) printf "%s ", name; exit }
    END { if (!destroyed) printf "no eglDestroyContext" }' "$1"
}

failures=0
fail() {
  echo "$1: $2" >&2
  failures=$((failures + 1))
}

# name | frames | options | glReadPixels expected
cases=(
  "nothing recorded|3|--headless|0"
  "every frame|3|--out all|3"
  "one still|3|--out still --still 2|1"
  "every third|4|--out some --every 3|2"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name frames options reads <<<"$entry"
  # The tracer is preloaded, so in a sanitized build the sanitizer's runtime is not the first
  # library of the process; the tracer keeps blocks of its own to the end.
  # shellcheck disable=SC2086
  if ! ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0:detect_leaks=0" \
    "${gl_trace[@]}" "$host" --size 64x48 --frames "$frames" \
    $options >"$dir/run.log" 2>&1; then
    cat "$dir/run.log" >&2
    fail "$name" "the traced run failed"
    continue
  fi
  apitrace dump --color=never "$dir/run.trace" >"$dir/calls"
  rm -f "$dir/run.trace"

  got=$(grep -c ' glReadPixels(' "$dir/calls" || true)
  [ "$got" = "$reads" ] || fail "$name" "$got glReadPixels, expected $reads"
  got=$(grep -c ' eglCreateContext(' "$dir/calls" || true)
  [ "$got" = 1 ] || fail "$name" "$got EGL contexts, expected 1"
  sizes=$(sed -nE 's/.*glRenderbufferStorage\(.*internalformat = GL_RGBA8, width = ([0-9]+), height = ([0-9]+)\).*/\1x\2/p' \
    "$dir/calls" | sort -u)
  [ "$sizes" = 64x48 ] || fail "$name" "colour storage of $(echo $sizes) pixels, expected 64x48 only"
  # Three draws a frame: the creation frame, then the run's frames.
  got=$(grep -c ' glDrawElements(' "$dir/calls" || true)
  [ "$got" = $((3 * (frames + 1))) ] || fail "$name" "$got draws, expected $((3 * (frames + 1)))"
  left=$(framebuffers_left "$dir/calls")
  [ -z "$left" ] || fail "$name" "framebuffers left when the context goes: $left"
done

if ! cmp -s all/frame-0002.png still/frame-0002.png; then
  fail "one still" "frame 2 written alone differs from frame 2 written among all"
fi

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "read back only the frames written; one context; the drawable at its size from the start"
