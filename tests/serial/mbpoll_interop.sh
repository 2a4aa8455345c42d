#!/bin/bash
# An independent Modbus RTU master (mbpoll) reads and writes holding registers of the simulated
# drive through its pseudo-terminal and must see exactly the drive's values.
#   usage: mbpoll_interop.sh <path of drivesim>
set -u
DRIVESIM=${1:?path of drivesim}
command -v mbpoll >/dev/null || { echo "mbpoll is not installed"; exit 1; }

WORK=$(mktemp -d)
SIM_PID=
cleanup() {
    if [ -n "$SIM_PID" ]; then
        kill "$SIM_PID" 2>/dev/null
        wait "$SIM_PID" 2>/dev/null
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT

# Registers 0x2F3D..0x2F3F (12095 is 0x2F3F); mbpoll numbers references from 1: address + 1.
"$DRIVESIM" --bare --slave 1 --baud 19200 --set 0x2F3D=1234 --set 0x2F3E=0xBEEF --set 12095=7 >"$WORK/out" 2>"$WORK/err" &
SIM_PID=$!
for _ in $(seq 100); do
    [ -s "$WORK/out" ] && break
    sleep 0.05
done
PTY=$(head -n 1 "$WORK/out")
[ -c "$PTY" ] || { echo "drivesim gave no pty path: '$PTY'"; cat "$WORK/err"; exit 1; }

passed=0
failed=0
check() { # name expected actual
    if [ "$2" == "$3" ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL $1: expected [$2] got [$3]"
    fi
}
mb() { timeout 20 mbpoll -m rtu -b 19200 -P none -t 4 -o 1 -1 "$@" 2>&1; }
values() { grep -E '^\[[0-9]+\]:' | sed -E 's/^\[([0-9]+)\]:[[:space:]]*([0-9]+).*/\1=\2/' | tr '\n' ' ' | sed 's/ $//'; }

ref=$((0x2F3D + 1))
check "read three" "$ref=1234 $((ref + 1))=48879 $((ref + 2))=7" "$(mb -a 1 -r $ref -c 3 "$PTY" | values)"

check "write one" "ok" "$(mb -a 1 -r 101 "$PTY" 4321 | grep -q 'Written 1 references' && echo ok)"
check "read back one" "101=4321" "$(mb -a 1 -r 101 -c 1 "$PTY" | values)"

check "write three" "ok" "$(mb -a 1 -r 201 "$PTY" 65535 0 17 | grep -q 'Written 3 references' && echo ok)"
check "read back three" "201=65535 202=0 203=17" "$(mb -a 1 -r 201 -c 3 "$PTY" | values)"

# Another station gets no answer: the master times out.
if mb -a 2 -r 101 -c 1 "$PTY" | values | grep -q '='; then
    check "other station silent" "silent" "answered"
else
    check "other station silent" "silent" "silent"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
