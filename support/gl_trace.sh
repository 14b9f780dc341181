# SPDX-License-Identifier: MIT
# Sourced by the tests that record a program's GL calls with apitrace.
#
#   gl_trace_command TRACE_FILE    sets gl_trace to the words that start a program traced into
#                                  TRACE_FILE: "${gl_trace[@]}" PROGRAM ARGUMENTS...
#
# A cross build's programs run under the emulator ($QUILLMERE_EMULATOR), with the tracer built
# for the target (Debian's apitrace-tracers of that architecture, in $QUILLMERE_TARGET_LIBDIR)
# preloaded into them: that is all `apitrace trace` does, and the trace it writes is the same on
# every machine, for the machine's own apitrace to read.
gl_trace_command() {
  if [ -z "${QUILLMERE_EMULATOR:-}" ]; then
    gl_trace=(apitrace trace -a egl -o "$1")
    return 0
  fi
  local tracer=$QUILLMERE_TARGET_LIBDIR/apitrace/wrappers/egltrace.so
  if [ ! -f "$tracer" ]; then
    echo "no tracer for the target: $tracer (bash scripts/setup.sh installs it)" >&2
    return 1
  fi
  # shellcheck disable=SC2206
  gl_trace=(env TRACE_FILE="$1" LD_PRELOAD="$tracer" $QUILLMERE_EMULATOR)
}
