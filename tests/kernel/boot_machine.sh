#!/usr/bin/env bash
# Boots the test machine once and runs every check inside it: the kernel built by
# build_kernel.sh under qemu, this machine's own root read-only over 9p (so the checks use the
# built binaries and the installed tools), RESULTS writable over a second 9p share, and qemu's
# emulated parallel port at 0x378. Each group of checks leaves GROUP.log and GROUP.status in
# RESULTS for report.sh; a machine that cannot be had leaves RESULTS/skipped and exits 77.
#   boot_machine.sh CHECKS_BINARY RESULTS
# LEDBOARD_MACHINE_JOB=SCRIPT runs that bash script inside instead of the checks (by hand).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
checks=$(realpath "$1")
results=$2
rm -rf "$results"
mkdir -p "$results"
results=$(cd "$results" && pwd)
skip() {
  echo "$*" | tee "$results/skipped" >&2
  exit 77
}
command -v qemu-system-x86_64 >/dev/null || skip "no qemu-system-x86_64 to boot the test machine (install qemu-system-x86)"
# The kernel's command line names the first process by its path, which may hold no space.
[[ $here != *[[:space:]]* ]] || skip "the source path has a space, which the kernel's command line cannot carry"
status=0
kernel=$(bash "$here/build_kernel.sh" 2>"$results/kernel.log") || status=$?
if ((status == 77)); then skip "$(cat "$results/kernel.log")"; fi
if ((status != 0)); then
  cat "$results/kernel.log" >&2
  exit 1
fi

if [[ -n ${LEDBOARD_MACHINE_JOB:-} ]]; then
  cp "$LEDBOARD_MACHINE_JOB" "$results/job.sh"
else
  cat >"$results/job.sh" <<JOB
export LEDBOARD_TEST_MACHINE=1
cd /tmp
for group in gpio:GpioSim parport:ParallelPortPc; do
  "$checks" --gtest_filter="*\${group#*:}*" >"/tmp/results/\${group%%:*}.log" 2>&1
  echo \$? >"/tmp/results/\${group%%:*}.status"
done
dmesg >/tmp/results/dmesg.log 2>&1 || true
JOB
fi

# The machine mounts its own /tmp: the folders of the host's /tmp that the checks run from are
# named to it, to be bound back (their first component below /tmp is enough).
keep=""
for path in "$here" "$checks"; do
  [[ $path != *[[:space:]]* ]] || skip "the path $path has a space, which the kernel's command line cannot carry"
  if [[ $path == /tmp/?* ]]; then
    rest=${path#/tmp/}
    keep="$keep${keep:+,}/tmp/${rest%%/*}"
  fi
done

# boot ACCEL SECONDS SHARE: runs the machine with SHARE as its results share.
boot() {
  timeout "$2" qemu-system-x86_64 -accel "$1" -m 512 -nographic \
    -no-reboot -nodefaults -serial "file:$3/console.log" -kernel "$kernel" \
    -append "console=ttyS0 root=hostroot rootfstype=9p rootflags=trans=virtio,version=9p2000.L,msize=262144,cache=loose ro init=$here/guest_init.sh panic=-1 quiet${keep:+ LEDBOARD_KEEP=$keep}" \
    -fsdev local,id=hostroot,path=/,security_model=none,readonly=on,multidevs=remap \
    -device virtio-9p-pci,fsdev=hostroot,mount_tag=hostroot \
    -fsdev "local,id=results,path=$3,security_model=none" \
    -device virtio-9p-pci,fsdev=results,mount_tag=results \
    -parallel "file:$3/parallel.out" </dev/null || true
}

# /dev/kvm may be there and still boot no ordinary guest: KVM is used only when a machine with
# nothing to do boots and ends on it within seconds; otherwise software emulation.
accel=${LEDBOARD_MACHINE_ACCEL:-}
if [[ -z $accel ]]; then
  accel=tcg
  if [[ -r /dev/kvm && -w /dev/kvm ]]; then
    mkdir "$results/kvm-probe"
    echo true >"$results/kvm-probe/job.sh"
    boot kvm 8 "$results/kvm-probe"
    if [[ -s $results/kvm-probe/job.status ]]; then accel=kvm; fi
  fi
fi
started=$(date +%s)
boot "$accel" "${LEDBOARD_MACHINE_TIMEOUT:-900}" "$results"
echo "the test machine ran for $(($(date +%s) - started)) s ($accel)" | tee "$results/machine.time"
if [[ ! -s $results/job.status ]]; then
  echo "the test machine did not finish its checks; the end of its console:" >&2
  tail -40 "$results/console.log" >&2
  exit 1
fi
