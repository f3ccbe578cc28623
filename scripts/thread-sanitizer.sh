#!/usr/bin/env bash
# Builds the tests of the code that shares state between threads (worker
# threads, the file reader, the content packing, the engine, the watch, the
# conversion run) with clang and ThreadSanitizer in build-tsan/ (or
# $PELLMOR_TSAN_BUILD) and runs them; the status is 1 when a test fails or
# ThreadSanitizer reports anything. Clang also checks the locking marks
# (foundation/Mutex.h) as it builds: a breach fails the build. Forking tests
# start threads in the child, which ThreadSanitizer only allows with
# die_after_fork=0.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${PELLMOR_TSAN_BUILD:-build-tsan}"
programs=(foundation_tests store_tests scan_tests convert_tests)
pids=()
if ! command -v clang++ >/dev/null; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get -o DPkg::Lock::Timeout=300 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=300 install -y -qq clang
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" \
  -DPELLMOR_THREAD_SANITIZE=ON >/dev/null
cmake --build "$build" --target "${programs[@]}" quarv >/dev/null
export TSAN_OPTIONS="halt_on_error=0 die_after_fork=0 exitcode=66"
# Left out: cases that work through large data on one thread, or kill and
# crash processes over and over, which take minutes under ThreadSanitizer and
# share nothing between threads that the cases run here do not share too.
# The other builds run them.
skipped=('TextComparerTest.MillionLine*' 'TMyContanerFormatTest.ALargeContent*' 'ContentBoundTest.*'
         'TQuarvDataListTest.IndexStaysInStepWithEveryEdit' 'CommitCrashTest.*' '*PowerLossTest.*'
         'FaultInjectionRunTest.AFailedCall*' 'ConversionRunTest.AfterAKillAtAnyInstant*')
filter="-$(IFS=:; echo "${skipped[*]}")"
export PELLMOR_BIN="$PWD/$build/bin"
# The programs run side by side: most of their time is spent waiting on
# the processes and files they make.
for program in "${programs[@]}"; do
  "$build/bin/$program" --gtest_filter="$filter" >"$build/$program.tsan.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!programs[@]}"; do
  program="${programs[$i]}"
  log="$build/$program.tsan.log"
  if wait "${pids[$i]}"; then result=passed; else result=failed; status=1; fi
  reports=$(grep -c 'WARNING: ThreadSanitizer' "$log" || true)
  [ "$reports" -eq 0 ] || status=1
  echo "$program: $result, $reports ThreadSanitizer reports ($log)"
  [ "$result" = passed ] || grep -E '^\[  FAILED  \]' "$log" | sort -u || true
done
exit "$status"
