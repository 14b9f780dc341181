#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The renderer's first log line names the GL renderer and then its version, and it asks GL for
# them in that order. Nothing a program can ask GL shows in which order two glGetString calls
# came, so the calls are recorded from outside: the renderer's tests initialise a renderer on a
# real context under apitrace, and in the trace the call right after the first
# glGetString(GL_RENDERER) must be glGetString(GL_VERSION). Each program the initialisation
# builds starts by reading the shading-language version: the call right before every
# glCreateProgram is glGetString(GL_SHADING_LANGUAGE_VERSION).
#
# Usage: gl_string_order.sh RENDERER_TESTS_BINARY
set -euo pipefail

tests=$1
if ! command -v apitrace >/dev/null; then
  echo "apitrace is not installed (bash scripts/setup.sh installs it)" >&2
  exit 1
fi

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# The tracer is preloaded, so in a sanitized build the sanitizer's runtime is not the first
# library of the process; it works all the same once told not to insist. The tracer keeps blocks
# of its own to the end, which the leak check would report; the same test runs untraced, leak
# check and all, in the suite.
source "$(dirname "$0")/../../support/gl_trace.sh"
gl_trace_command "$dir/init.trace"
if ! ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0:detect_leaks=0" \
  "${gl_trace[@]}" "$tests" \
  --gtest_filter='SceneTest.InitialisationLogsTheGLFirst*' >"$dir/run.log" 2>&1; then
  cat "$dir/run.log" >&2
  echo "the traced initialisation failed" >&2
  exit 1
fi

# One line per call: its function and, for glGetString, the name asked for.
apitrace dump -v --color=never "$dir/init.trace" |
  sed -nE 's/^[0-9]+ ([A-Za-z0-9_]+)\((name = (GL_[A-Z_]+))?.*/\1 \3/p' >"$dir/calls"

next=$(awk 'asked { print; exit } $0 == "glGetString GL_RENDERER" { asked = 1 }' "$dir/calls")
if [ "$next" != "glGetString GL_VERSION" ]; then
  echo "expected glGetString(GL_VERSION) right after the first glGetString(GL_RENDERER)," >&2
  echo "got: ${next:-no glGetString(GL_RENDERER) in the trace}" >&2
  echo "glGetString calls in the trace:" >&2
  grep '^glGetString' "$dir/calls" >&2 || true
  exit 1
fi

programs=$(grep -c '^glCreateProgram' "$dir/calls" || true)
asked=$(grep -A1 '^glGetString GL_SHADING_LANGUAGE_VERSION$' "$dir/calls" | grep -c '^glCreateProgram' || true)
if [ "$programs" != 2 ] || [ "$asked" != 2 ]; then
  echo "expected 2 programs, each built right after glGetString(GL_SHADING_LANGUAGE_VERSION);" >&2
  echo "got $programs programs, $asked of them right after it" >&2
  exit 1
fi
echo "glGetString(GL_RENDERER), then glGetString(GL_VERSION); each program after the language version"
