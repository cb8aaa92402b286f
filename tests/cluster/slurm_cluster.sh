#!/usr/bin/env bash
# A real one-node Slurm cluster for tests, from the system's packages, started
# without systemd and stopped by the PIDs it recorded.
#
#   slurm_cluster.sh start DIR   # starts munged, slurmctld and slurmd; everything lives in DIR
#   slurm_cluster.sh stop DIR    # cancels the cluster's jobs, stops the daemons it started
#   slurm_cluster.sh status DIR  # 0 when the node answers idle or busy
#
# After start, clients find the cluster with `source DIR/env.sh` (it exports
# SLURM_CONF). Needs root (the daemons run as root and slurmd starts the jobs).
# Exit status of start: 0 up, 77 skipped (not root, a package missing), 1 failed
# (the daemons' logs are printed and whatever was started is stopped again).
set -uo pipefail

SKIP=77
START_TIMEOUT=${SLURM_CLUSTER_TIMEOUT:-60}

say() { echo "slurm_cluster: $*" >&2; }

usage() {
    say "usage: $0 start|stop|status DIR"
    exit 2
}

[ $# -eq 2 ] || usage
action=$1
dir=$2

# A port nobody listens on now (the daemons bind it a moment later).
free_port() {
    local port tries
    for tries in $(seq 1 200); do
        port=$((20000 + RANDOM % 40000))
        if ! ss -Htan "( sport = :$port or dport = :$port )" 2>/dev/null | grep -q .; then
            echo "$port"
            return 0
        fi
    done
    return 1
}

dump_logs() {
    local f
    for f in "$dir"/log/*.log; do
        [ -f "$f" ] || continue
        echo "----- $f (last 40 lines)" >&2
        tail -n 40 "$f" >&2
    done
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
    local limit=$1
    shift
    local deadline=$((SECONDS + limit))
    while ! "$@" >/dev/null 2>&1; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.2
    done
}

pid_alive() { [ -n "$1" ] && kill -0 "$1" 2>/dev/null; }

stop_pid() {
    local name=$1 pid
    pid=$(cat "$dir/pid/$name.started" 2>/dev/null) || return 0
    if pid_alive "$pid"; then
        kill -TERM "$pid" 2>/dev/null
        local deadline=$((SECONDS + 15))
        while pid_alive "$pid" && [ $SECONDS -lt $deadline ]; do sleep 0.2; done
        if pid_alive "$pid"; then
            say "$name ($pid) did not stop on TERM; killing it"
            kill -KILL "$pid" 2>/dev/null
        fi
    fi
    rm -f "$dir/pid/$name.started"
}

stop_cluster() {
    if [ -f "$dir/slurm.conf" ] && [ -f "$dir/pid/slurmctld.started" ]; then
        # Jobs first, so that no job step outlives the daemons.
        SLURM_CONF="$dir/slurm.conf" timeout 10 scancel --full --quiet --user=root >/dev/null 2>&1
        local deadline=$((SECONDS + 10))
        while [ $SECONDS -lt $deadline ] &&
            SLURM_CONF="$dir/slurm.conf" timeout 5 squeue -h -o %i 2>/dev/null | grep -q .; do
            sleep 0.3
        done
    fi
    stop_pid slurmd
    stop_pid slurmctld
    stop_pid munged
}

node_ready() {
    local state
    state=$(SLURM_CONF="$dir/slurm.conf" timeout 5 sinfo -h -N -o %t 2>/dev/null) || return 1
    [ "$state" = idle ] || [ "$state" = mix ] || [ "$state" = alloc ]
}

fail() {
    say "$*"
    dump_logs
    stop_cluster
    exit 1
}

start_cluster() {
    if [ "$(id -u)" -ne 0 ]; then
        say "skipped: the Slurm daemons must run as root to start jobs, and this is uid $(id -u)"
        exit $SKIP
    fi
    local p
    for p in munged mungekey slurmctld slurmd sinfo sbatch scontrol scancel squeue ss; do
        if ! command -v "$p" >/dev/null 2>&1 && [ ! -x "/usr/sbin/$p" ]; then
            say "skipped: $p is missing (scripts/setup.sh installs slurm-wlm and munge)"
            exit $SKIP
        fi
    done
    export PATH="$PATH:/usr/sbin"
    if [ -f "$dir/pid/slurmctld.started" ] && pid_alive "$(cat "$dir/pid/slurmctld.started")"; then
        say "a cluster already runs in $dir; stop it first"
        exit 1
    fi

    mkdir -p "$dir" || exit 1
    dir=$(cd "$dir" && pwd)
    mkdir -p "$dir"/{munge,state,spool,pid,log} || exit 1
    chmod 700 "$dir/state" "$dir/spool"
    # munged refuses a socket folder that others may write to, and clients need to enter it.
    chmod 755 "$dir" "$dir/munge"

    local key="$dir/munge/munge.key" socket="$dir/munge/munge.socket"
    rm -f "$key"
    mungekey --create --keyfile="$key" >/dev/null 2>&1 || dd if=/dev/urandom of="$key" bs=1024 count=1 2>/dev/null
    chmod 400 "$key"
    munged -F --socket="$socket" --key-file="$key" --pid-file="$dir/pid/munged.pid" \
        --log-file="$dir/log/munged.log" --seed-file="$dir/munge/munged.seed" >>"$dir/log/munged.log" 2>&1 &
    echo $! >"$dir/pid/munged.started"
    wait_for 15 bash -c "munge -n --socket='$socket' | unmunge --socket='$socket'" ||
        fail "munged did not answer on $socket within 15 s"

    local host ctld_port slurmd_port cpus
    host=$(hostname -s)
    ctld_port=$(free_port) || fail "no free port"
    slurmd_port=$(free_port) || fail "no free port"
    [ "$slurmd_port" != "$ctld_port" ] || slurmd_port=$((ctld_port + 1))
    cpus=$(nproc)
    cat >"$dir/slurm.conf" <<EOF
# A one-node test cluster; everything it keeps lives in $dir.
ClusterName=vegdunetest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
# A requeued job may start again once the credentials of its first run have
# expired; a short lifetime lets a test see the second start in seconds,
# through the controller's own wait rather than around it.
AuthInfo=socket=$socket,cred_expire=5
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/pid/slurmctld.pid
SlurmdPidFile=$dir/pid/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
MpiDefault=none
SchedulerType=sched/backfill
# Looked at every 2 s, so that a requeued job whose wait is over starts in seconds.
SchedulerParameters=bf_interval=2
ReturnToService=2
SlurmctldTimeout=30
SlurmdTimeout=30
InactiveLimit=0
KillWait=5
MinJobAge=300
MaxArraySize=100001
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
    cat >"$dir/env.sh" <<EOF
export SLURM_CONF=$dir/slurm.conf
EOF
    export SLURM_CONF="$dir/slurm.conf"

    slurmctld -D -i -f "$dir/slurm.conf" >>"$dir/log/slurmctld.out.log" 2>&1 &
    echo $! >"$dir/pid/slurmctld.started"
    wait_for 20 bash -c "timeout 5 scontrol ping | grep -q 'is UP'" ||
        fail "slurmctld did not answer within 20 s"
    slurmd -D -N "$host" -f "$dir/slurm.conf" >>"$dir/log/slurmd.out.log" 2>&1 &
    echo $! >"$dir/pid/slurmd.started"
    if ! wait_for "$START_TIMEOUT" node_ready; then
        SLURM_CONF="$dir/slurm.conf" timeout 5 sinfo -N -l >&2
        fail "the node did not become idle within $START_TIMEOUT s"
    fi
    for p in munged slurmctld slurmd; do
        pid_alive "$(cat "$dir/pid/$p.started")" || fail "$p died during start"
    done
    say "up in $dir: $host with $cpus CPUs, slurmctld on port $ctld_port; source $dir/env.sh"
}

case $action in
start) start_cluster ;;
stop)
    [ -d "$dir" ] || exit 0
    dir=$(cd "$dir" && pwd)
    stop_cluster
    ;;
status)
    [ -f "$dir/slurm.conf" ] || exit 1
    node_ready
    ;;
*) usage ;;
esac
