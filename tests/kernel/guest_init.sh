#!/bin/sh
# The test machine's first process: the host's own root, read-only, with the kernel's file
# systems mounted over it, the results share at /tmp/results, then the checks the host asked
# for. Ending makes the kernel stop the machine (panic=-1 and qemu's -no-reboot).
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/tmp LANG=C.UTF-8
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t tmpfs -o mode=755 tmpfs /run
# The machine's own /tmp hides the host's, where the source or build tree may be: the host's
# folders named in LEDBOARD_KEEP (from the kernel's command line) are bound back into it.
mkdir /run/host-tmp
mount --bind /tmp /run/host-tmp
mount -t tmpfs -o mode=1777 tmpfs /tmp
IFS=,
for kept in ${LEDBOARD_KEEP:-}; do
  if [ ! -d "$kept" ]; then
    mkdir -p "$kept"
    mount --bind "/run/host-tmp/${kept#/tmp/}" "$kept"
  fi
done
unset IFS
mount -t configfs configfs /sys/kernel/config
mkdir -p /dev/pts /dev/shm
mount -t devpts -o gid=5,mode=620,ptmxmode=666 devpts /dev/pts
mount -t tmpfs -o mode=1777 tmpfs /dev/shm
mkdir /tmp/results
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 results /tmp/results
echo "booted $(cut -d' ' -f1 /proc/uptime)" >/tmp/results/boot
if [ -r /tmp/results/job.sh ]; then
  /bin/bash /tmp/results/job.sh >/tmp/results/job.log 2>&1
  echo "$?" >/tmp/results/job.status
fi
echo "ended $(cut -d' ' -f1 /proc/uptime)" >>/tmp/results/boot
