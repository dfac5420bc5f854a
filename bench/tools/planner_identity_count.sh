#!/usr/bin/env bash
# planner_identity_count.sh BIN: callgrind instructions per call of each
# timed loop of planner_identity (5 passes over 2 000 moves; the first
# cycles also split into the 1 000 moves from rest and the 1 000 moving).
bin=$1
for mode in p2p first second first-rest first-moving; do
  fn=$(case $mode in p2p) echo CountP2P;; first*) echo CountFirst;; second) echo CountSecond;; esac)
  calls=$(case $mode in first-*) echo 5000;; *) echo 10000;; esac)
  out=$(valgrind --tool=callgrind --callgrind-out-file=/tmp/planner_identity_cg.%p --toggle-collect="*${fn}*" "$bin" $mode 2>&1 | grep -E "Collected" | awk '{print $4}')
  echo "$mode $(python3 -c "print(round($out/$calls,1))")"
done
