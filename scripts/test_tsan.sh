#!/usr/bin/env bash
# Builds a ThreadSanitizer tree in build-tsan/ (or $BUILD_DIR-tsan, or $TSAN_BUILD_DIR) and runs in it
# the tests labelled "threads" (tests/CMakeLists.txt). Any ThreadSanitizer report fails the run, also
# one printed by a program that a test starts (the station itself, through QProcess).
# "test_tsan.sh build" only builds the tree and "test_tsan.sh run" only runs the tests in it
# (scripts/test.sh builds it while the other tests run); with no argument it does both.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TSAN_BUILD_DIR:-${BUILD_DIR:-$root/build}-tsan}"
step="${1:-all}"
case "$step" in
  all | build | run) ;;
  *) echo "usage: $0 [build|run]" >&2; exit 2 ;;
esac
[ "$step" = run ] || "$root/scripts/setup.sh"

# -O1 keeps the instrumented run quick and its stacks readable (line tables are all a report needs);
# every target carries the sanitizer.
if [ "$step" != run ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
    -DSTATION_SANITIZER=thread >/dev/null
fi

# Only what the labelled tests run is built: the program each test's command names (a test, or a
# tool such as conveyor_stress), which in turn depends on the station program and the module when it
# starts them.
mapfile -t tests < <(cd "$build" && ctest -N -L threads 2>/dev/null | sed -n 's/^ *Test *#[0-9]*: *//p')
if [ ${#tests[@]} -eq 0 ]; then
  echo "ThreadSanitizer: no test labelled \"threads\"" >&2
  exit 1
fi
targets=()
for t in "${tests[@]}"; do
  program="$(grep -rh --include=CTestTestfile.cmake -F "add_test([=[$t]=] " "$build" |
    sed -n 's/^add_test(\[=\[[^]]*\]=\] "\([^"]*\)".*/\1/p' | sed -n 1p || true)"
  if [ -z "$program" ]; then
    echo "ThreadSanitizer: no program found for the test $t" >&2
    exit 1
  fi
  targets+=("$(basename "$program")")
done
mapfile -t targets < <(printf '%s\n' "${targets[@]}" | sort -u)
if [ "$step" != run ]; then
  cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
fi
[ "$step" = build ] && exit 0

# Every process writes its reports to a file of its own (log_path adds the pid), so the report of a
# child whose output or exit status a test ignores still fails the run. exitcode makes a process with
# a report end with 66, which fails a test that checks it; halt_on_error stays off so that one run
# shows every report. A longer history lets the earlier access of a race keep its stack.
logs="$build/tsan-reports"
rm -rf "$logs"
export QT_QPA_PLATFORM=offscreen
# Without TZ, glibc re-reads the time zone on every local-time conversion and frees and copies its
# saved name each time, under a lock of its own that the checker cannot see: every QDateTime on two
# threads would be reported. Naming the system's zone (the same one) leaves that state untouched.
export TZ="${TZ:-:/etc/localtime}"
# The OPC tests start the tag server (node) from a test that already runs threads: the child execs
# at once, so the sanitizer may let it fork.
export TSAN_BASE_OPTIONS="halt_on_error=0 exitcode=66 second_deadlock_stack=1 history_size=4 die_after_fork=0 suppressions=$root/tests/tsan.supp ${TSAN_OPTIONS:-}"
export build logs

# Runs one test with its own report folder; its output is kept for the summary below.
run_test() {
  local t=$1 status=0
  mkdir -p "$logs/$t"
  TSAN_OPTIONS="$TSAN_BASE_OPTIONS log_path=$logs/$t/report" \
    ctest --test-dir "$build" -R "^$t\$" --output-on-failure >"$logs/$t/output" 2>&1 || status=$?
  echo "$status" >"$logs/$t/status"
  echo "ThreadSanitizer: $t done (exit status $status)"
}
export -f run_test

# The instrumented tests spend much of their time waiting on peers and timers: they run side by
# side, as many as there are cores (TSAN_JOBS to choose).
printf '%s\n' "${tests[@]}" | xargs -P "${TSAN_JOBS:-$(nproc)}" -I{} bash -c 'run_test "$1"' _ {}

# The output of a test that failed or left a report is shown whole; the others stay in its folder.
failed=()
for t in "${tests[@]}"; do
  reports=("$logs/$t"/report.*)
  if [ -e "${reports[0]}" ]; then
    cat "$logs/$t/output" "${reports[@]}"
    echo "ThreadSanitizer: $t: $(cat "${reports[@]}" | grep -c '^WARNING: ThreadSanitizer') report(s)"
    failed+=("$t")
  elif [ "$(cat "$logs/$t/status")" -ne 0 ]; then
    cat "$logs/$t/output"
    failed+=("$t")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "ThreadSanitizer: ${#tests[@]} tests, failed: ${failed[*]} (reports in $logs)"
  exit 1
fi
echo "ThreadSanitizer: ${#tests[@]} tests, no report"
