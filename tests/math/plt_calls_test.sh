#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# No exported math function calls an exported function of the module. Such a call goes through
# the PLT, since a host may interpose the callee: an indirect jump that cannot be inlined. Work
# that several exported functions share lives in inline helpers instead.
#
# Usage: plt_calls_test.sh LIBQUILLMERE_SO [OBJDUMP (of the module's target)]
set -euo pipefail

lib=$1 objdump=${2:-objdump}
# Calls and tail calls: call and jmp on x86-64, bl and b on arm64.
calls=$("$objdump" -d --no-show-raw-insn "$lib" | awk '
  /^[0-9a-f]+ <[^>]+>:$/ { caller = substr($2, 2, length($2) - 3); next }
  caller ~ /^(vec|mtx)/ && /[ \t](call|jmp|bl|b)[ \t].*<(vec|mtx|mdl|img|src)[A-Za-z0-9_]*@plt>/ {
    print caller " -> " $NF
  }')
if [ -n "$calls" ]; then
  echo "exported math functions calling exported functions through the PLT:" >&2
  echo "$calls" >&2
  exit 1
fi
echo "no exported math function calls another through the PLT"
