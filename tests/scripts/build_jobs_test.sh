# label: platform
# shellcheck shell=bash
# The scripts' number of compile jobs against made-up memory figures: a
# /proc/meminfo and /proc/self/cgroup, and cgroup v1 or v2 folders.
set -euo pipefail
source "$(dirname "$0")/../../scripts/build-jobs"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
cores=$(nproc)
gib=$((1024 * 1024 * 1024))

# A fresh /proc and /sys/fs/cgroup holding MemAvailable of $1 MiB and the
# process's cgroup lines $2.
machine() {
  rm -rf "$scratch/proc" "$scratch/cgroup"
  mkdir -p "$scratch/proc/self" "$scratch/cgroup"
  printf 'MemTotal:       65536000 kB\nMemAvailable:   %d kB\n' $(($1 * 1024)) >"$scratch/proc/meminfo"
  printf '%b' "$2" >"$scratch/proc/self/cgroup"
}

# cgroup FOLDER LIMIT USAGE INACTIVE_FILE: a v2 cgroup (FOLDER below the
# root) or, for a FOLDER under memory/, a v1 one; in bytes.
cgroup() {
  local dir=$scratch/cgroup/$1
  mkdir -p "$dir"
  if [[ $1 == memory* ]]; then
    echo "$2" >"$dir/memory.limit_in_bytes"
    echo "$3" >"$dir/memory.usage_in_bytes"
    echo "total_inactive_file $4" >"$dir/memory.stat"
  else
    echo "$2" >"$dir/memory.max"
    echo "$3" >"$dir/memory.current"
    printf 'anon 1\ninactive_file %d\n' "$4" >"$dir/memory.stat"
  fi
}

# expect JOBS FAULT: the number chosen at 1800 MiB a job, or the cores when fewer.
expect() {
  local wanted=$1 chosen
  ((wanted > cores)) && wanted=$cores
  chosen=$(build_jobs "compile jobs" 1800 "$scratch/proc" "$scratch/cgroup" 2>"$scratch/reason")
  if [[ $chosen != "$wanted" ]]; then
    echo "FAIL: $2: $chosen jobs, not $wanted ($(<"$scratch/reason"))"
    failures=$((failures + 1))
  fi
}

machine 4096 '0::/\n'
expect 2 "MemAvailable was not the bound without a cgroup limit"

machine 100 '0::/\n'
expect 1 "too little memory for one job chose none"

machine $((64 * 1024)) '0::/user.slice/build.scope\n'
cgroup user.slice/build.scope max 0 0
expect 64 "plenty of memory did not give every core"

machine $((20 * 1024)) '0::/system.slice/run-u7.scope\n'
cgroup system.slice/run-u7.scope $((4 * gib)) $((512 * 1024 * 1024)) $((256 * 1024 * 1024))
expect 2 "the 4 GiB limit of the script's own v2 cgroup was ignored"
grep -q "cgroup /system.slice/run-u7.scope" "$scratch/reason" ||
  { echo "FAIL: the reason does not name the cgroup: $(<"$scratch/reason")"; failures=$((failures + 1)); }

machine $((20 * 1024)) '0::/system.slice/run-u7.scope\n'
cgroup system.slice $((4 * gib)) 0 0
cgroup system.slice/run-u7.scope max 0 0
expect 2 "the limit of a v2 cgroup above the script's own was ignored"

machine $((20 * 1024)) '0::/\n'
cgroup . $((8 * gib)) $((6 * gib)) 0
expect 1 "the limit of a container's root cgroup was ignored"

machine $((20 * 1024)) '12:pids:/box\n4:memory:/box\n0::/\n'
cgroup memory/box $((3 * gib)) 0 0
cgroup memory 9223372036854771712 $((10 * gib)) 0
expect 1 "a v1 memory cgroup's limit was ignored"

machine $((20 * 1024)) '0::/box\n'
cgroup box $((4 * gib)) $((5 * gib)) 0
expect 1 "a cgroup over its limit chose no job"

machine 4096 '0::/\n'
chosen=$(LUMETRA_JOBS=5 build_jobs "compile jobs" 1800 "$scratch/proc" "$scratch/cgroup" 2>/dev/null)
[[ $chosen == 5 ]] || { echo "FAIL: LUMETRA_JOBS=5 gave $chosen jobs"; failures=$((failures + 1)); }

# The figures scripts/run and scripts/test count a compile job at: a machine
# with 4 GB, of which a few hundred MiB are in use, builds with two jobs.
if ((cores >= 2)); then
  for script in run test; do
    figure=$(grep -o 'build_jobs "compile jobs" [0-9]*' "$(dirname "$0")/../../scripts/$script" | grep -o '[0-9]*$') ||
      { echo "FAIL: scripts/$script names no figure for a compile job"; failures=$((failures + 1)); continue; }
    machine $((20 * 1024)) '0::/box\n'
    cgroup box $((4 * gib)) $((256 * 1024 * 1024)) 0
    chosen=$(build_jobs "compile jobs" "$figure" "$scratch/proc" "$scratch/cgroup" 2>/dev/null)
    [[ $chosen == 2 ]] ||
      { echo "FAIL: scripts/$script counts $figure MiB a job: $chosen jobs with 4 GiB"; failures=$((failures + 1)); }
  done
fi

exit $((failures > 0))
