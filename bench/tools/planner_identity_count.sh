#!/usr/bin/env bash
# planner_identity_count.sh BIN: callgrind instructions per call of each
# timed loop of planner_identity (5 passes over 2 000 moves).
bin=$1
for mode in p2p first second; do
  fn=$(case $mode in p2p) echo CountP2P;; first) echo CountFirst;; second) echo CountSecond;; esac)
  out=$(valgrind --tool=callgrind --callgrind-out-file=/tmp/planner_identity_cg.%p --toggle-collect="*${fn}*" "$bin" $mode 2>&1 | grep -E "Collected" | awk '{print $4}')
  echo "$mode $(python3 -c "print(round($out/10000,1))")"
done
