#!/bin/sh
# Runs the Windows tool under Wine with Wine's heap checks on
# (WINEDEBUG=warn+heap) and fails on "mismatching heap", a block given back
# to a heap that did not hand it out, or on any other heap error: the
# tool's commands one by one and the test programs of the library and the
# core. (ctest runs every test with the heap messages on as well, where a
# message in the tool's stderr fails the test that reads it.) Then kills
# a save midway and checks that the next save of that database removes the
# fresh file that the killed one left. Needs WINEPREFIX with a running
# wineserver (cross-test.sh). Argument: the Windows build folder.
set -eu
cd "$(dirname "$0")/.."
build=$(cd "$1" && pwd)
wine=/usr/lib/wine/wine64
tool=$build/bin/cvcdb.exe
work=$(mktemp -d "$build/heap-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp examples/device.json examples/update.json "$work/"
cd "$work"
log=$work/heap.log
: >"$log"

run() {  # expected-exit arguments...: one command, its heap messages logged
  expected=$1
  shift
  status=0
  WINEDEBUG=warn+heap "$wine" "$tool" "$@" </dev/null >out.txt 2>>"$log" || status=$?
  if [ $status -ne "$expected" ]; then
    echo "cvcdb $*: exit $status, not $expected"
    tr -d '\r' <out.txt | tail -5
    exit 1
  fi
}

echo "== the tool under WINEDEBUG=warn+heap"
run 0 import device.json -o device.cvc
run 0 import update.json -o update.cvc
run 0 import device.json -o -
run 0 merge update.cvc --into device.cvc
run 0 convert 0x10 0x11 device.cvc
run 0 remove 0x40 5 --into device.cvc
run 0 show device.cvc
run 0 export device.cvc
run 0 inspect --json device.cvc
run 1 diff device.cvc update.cvc
run 1 diff --json device.cvc update.cvc
run 0 latest 0x20 device.cvc
run 0 rominfo 0x20 device.cvc
# The library's own tests and the core's, whole.
for tests in store_tests maintenance_tests query_tests tool_core_tests; do
  status=0
  WINEDEBUG=warn+heap "$wine" "$build/bin/$tests.exe" </dev/null >out.txt 2>>"$log" || status=$?
  cat out.txt >>"$log"
  [ $status -eq 0 ] || { echo "$tests.exe: exit $status"; tr -d '\r' <out.txt | tail -20; exit 1; }
done
if grep -E 'mismatching heap|err:heap|warn:heap' "$log"; then
  echo "the heap checks failed (above)"
  exit 1
fi
echo "no heap message in $(grep -c . "$log" || true) lines of Wine's log"

echo "== a killed save's fresh file is reclaimed"
# 300 records of 2,000 strings: an image of about 100 MB, whose save lasts
# long enough to be killed while its fresh file stands beside the database.
awk 'BEGIN {
  printf "{\"configs\":[{\"name\":\"5.2.1.0\",\"records\":["
  for (r = 0; r < 300; r++) {
    printf "%s{\"appId\":\"%d\",\"first\":[", (r ? "," : ""), 16 + r
    for (s = 0; s < 2000; s++) printf "%s\"s%038d\"", (s ? "," : ""), s
    printf "],\"second\":[]}"
  }
  printf "]}]}\n"
}' >big.json
WINEDEBUG=-all "$wine" "$tool" import big.json -o big.cvc </dev/null >/dev/null
leftover() { for f in big.cvc.new-*; do [ -e "$f" ] && return 0; done; return 1; }
killed=no
for attempt in 1 2 3 4 5; do
  WINEDEBUG=-all "$wine" "$tool" convert 16 0x99 big.cvc </dev/null >/dev/null 2>&1 &
  saver=$!
  tries=0
  while ! leftover && kill -0 $saver 2>/dev/null && [ $tries -lt 30000 ]; do tries=$((tries + 1)); done
  if leftover && kill -KILL $saver 2>/dev/null; then
    wait $saver || true
    leftover && { killed=yes; break; }
  fi
  wait $saver || true
  WINEDEBUG=-all "$wine" "$tool" convert 0x99 16 big.cvc </dev/null >/dev/null 2>&1 || true
done
if [ $killed = no ]; then
  echo "no save could be killed while its fresh file stood (5 tries)"
  exit 1
fi
echo "killed a save, which left: $(ls big.cvc.new-*)"
status=0
WINEDEBUG=-all "$wine" "$tool" inspect -q big.cvc </dev/null >/dev/null || status=$?
[ $status -eq 0 ] || { echo "big.cvc does not load after the killed save"; exit 1; }
WINEDEBUG=warn+heap "$wine" "$tool" convert 0x20 0x21 big.cvc </dev/null >/dev/null 2>>"$log"
if leftover; then
  echo "the next save left $(ls big.cvc.new-*)"
  exit 1
fi
echo "the next save removed it"
