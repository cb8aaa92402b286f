#!/usr/bin/env bash
# The Slurm path of vegdune-ensemble against a real one-node cluster that this
# test starts itself (tests/cluster/slurm_cluster.sh) and stops by PID.
#
#   slurm_ensemble_test.sh array TOOLS_DIR    # an ensemble as one job array: the local run's bytes
#   slurm_ensemble_test.sh requeue TOOLS_DIR  # a member told USR1 mid-run is requeued, resumes, same bytes
#
# Exit 0 passed, 1 failed, 77 skipped (not root, packages missing, or the run
# program cannot resume yet).
set -uo pipefail

mode=${1:?array or requeue}
tools=$(cd "${2:?the folder of vegdune-run and vegdune-ensemble}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
cluster=$here/../cluster/slurm_cluster.sh
ensemble=$tools/vegdune-ensemble
SKIP=77

say() { echo "slurm_ensemble_test ($mode): $*"; }
fail() {
    say "FAILED: $*"
    local f
    for f in "${work:-}"/cluster/log/slurm*.log "${work:-}"/slurm/slurm/logs/*.out; do
        [ -f "$f" ] || continue
        echo "----- $f (last 30 lines)"
        tail -n 30 "$f"
    done
    exit 1
}

if [ "$(id -u)" -ne 0 ]; then
    say "skipped: the test cluster's daemons must run as root and this is uid $(id -u) (CI runs as root)"
    exit $SKIP
fi
if [ "$mode" = requeue ] && ! "$tools/vegdune-run" --help | grep -q -- --resume; then
    say "skipped: vegdune-run has no --resume / --checkpoint-every yet, so a requeued member cannot go on from a checkpoint"
    exit $SKIP
fi

work=$(mktemp -d /tmp/vegdune-slurm-test-XXXXXX)
chmod 755 "$work"
finish() {
    bash "$cluster" stop "$work/cluster"
    rm -rf "$work"
}
trap finish EXIT

bash "$cluster" start "$work/cluster"
started=$?
[ $started -ne $SKIP ] || exit $SKIP
[ $started -eq 0 ] || fail "the cluster did not start"
# shellcheck disable=SC1091
source "$work/cluster/env.sh"

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
    local limit=$1
    shift
    local deadline=$((SECONDS + limit))
    until "$@"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.3
    done
}

same_results() {
    local a=$1 b=$2 id f
    for id in $(tail -n +2 "$a/manifest.csv" | cut -d, -f1); do
        for f in outputheights.txt outputvegetation.txt outputchanges.txt; do
            [ -s "$a/members/$id/$f" ] || fail "$a/members/$id/$f is missing"
            cmp -s "$a/members/$id/$f" "$b/members/$id/$f" || fail "$id/$f differs between $a and $b"
        done
    done
}

case $mode in
array)
    make() {
        "$ensemble" create "$1" --preset nebkha --size 24x16 --iterations 12 --season 3 \
            --vary cover=0.05,0.3 --seeds 1,7,30 >/dev/null || fail "create $1"
    }
    make "$work/local"
    make "$work/slurm"
    "$ensemble" run "$work/local" -j 4 2>"$work/local.log" || fail "the local run: $(cat "$work/local.log")"
    timeout 180 "$ensemble" submit "$work/slurm" --slurm --max-running 3 --checkpoint-every 4 --wait \
        >"$work/submit.log" 2>&1 || fail "submit --wait: $(cat "$work/submit.log")"
    script=$work/slurm/slurm/array.sbatch
    for line in '#SBATCH --array=0-5%3' '#SBATCH --signal=B:USR1@300' '#SBATCH --requeue' 'scontrol requeue'; do
        grep -qF -- "$line" "$script" || fail "$script lacks $line"
    done
    same_results "$work/local" "$work/slurm"
    grep -q '6 members: 6 complete' "$work/submit.log" || fail "status after the array: $(cat "$work/submit.log")"
    "$ensemble" submit "$work/slurm" --slurm | grep -q 'nothing to submit' || fail "a done ensemble was submitted again"
    say "6 members ran as one job array with the bytes of the local run"
    ;;
requeue)
    # One member long enough to be told USR1 part-way (a few seconds).
    make() {
        "$ensemble" create "$1" --preset transverse --size 100 --iterations 6000 --seeds 11 >/dev/null || fail "create $1"
    }
    make "$work/local"
    make "$work/slurm"
    "$ensemble" run "$work/local" 2>"$work/local.log" || fail "the local run: $(cat "$work/local.log")"
    "$ensemble" submit "$work/slurm" --slurm --checkpoint-every 200 >"$work/submit.log" 2>&1 ||
        fail "submit: $(cat "$work/submit.log")"
    job=$(cat "$work/slurm/slurm/job_id")
    task=${job}_0
    # While the task is queued or running, neither a local run nor a second array may take the member.
    said=$("$ensemble" run "$work/slurm" 2>&1)
    grep -q "still in Slurm job $job" <<<"$said" || fail "a local run did not wait for job $job: $said"
    said=$("$ensemble" submit "$work/slurm" --slurm 2>&1)
    grep -q "still in Slurm job $job" <<<"$said" || fail "a second array was submitted: $said"
    log=$work/slurm/members/m0001/run.log
    wait_for 60 grep -q 'vegdune-run:' "$log" 2>/dev/null || fail "the member never started: $(squeue)"
    sleep 1
    scancel --signal=USR1 --batch "$task" || fail "scancel --signal=USR1 $task"
    restarted() { scontrol show job "$task" 2>/dev/null | grep -q 'Restarts=[1-9]'; }
    wait_for 60 restarted || fail "the task was not requeued: $(scontrol show job "$task"; cat "$log")"
    # The controller starts it again once the first run's credentials have
    # expired (5 s on the test cluster). Asking it to start sooner raced that
    # expiry: a start in the same second as the requeue was refused by slurmd.
    started_again() { grep -q 'restart 1' "$log"; }
    wait_for 120 started_again || fail "the requeued task did not start again: $(scontrol show job "$task"; cat "$log")"
    # Ended, by the controller's own word: a failing squeue or the moment of
    # being queued again (REQUEUED, which squeue lists only when asked for all
    # states) is no end.
    ended() { scontrol show job "$task" 2>/dev/null | grep -qE 'JobState=(COMPLETED|FAILED|CANCELLED|TIMEOUT|NODE_FAIL|OUT_OF_MEMORY) '; }
    wait_for 180 ended || fail "the requeued task did not end: $(scontrol show job "$task"; cat "$log")"
    grep -q 'stopped by USR1 (status 138); queued again' "$log" || fail "no stop by USR1 in $log: $(cat "$log")"
    grep -q 'restart 1' "$log" || fail "no second start in $log: $(cat "$log")"
    # The second start went on from the checkpoint the stop wrote, not from the beginning.
    grep -qi 'resuming' "$log" || fail "the requeued task did not resume from a checkpoint: $(cat "$log")"
    same_results "$work/local" "$work/slurm"
    "$ensemble" status "$work/slurm" | grep -q '1 member: 1 complete' || fail "status: $("$ensemble" status "$work/slurm")"
    say "the member stopped by USR1 was requeued, went on and ended with the bytes of the local run"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
exit 0
