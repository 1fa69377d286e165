#!/bin/busybox sh
# /init of the sequencer test's virtual machine. Loads the sound modules, plays the
# test song to two sequencer ports with a recorder listening, prints everything
# between "@@@" marker lines on the serial console and powers off.
/bin/busybox --install -s
export PATH=/bin:/sbin:/usr/bin:/usr/sbin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp

echo "@@@ booted $(cut -d ' ' -f 1 /proc/uptime)"
for m in $(cat /modules/order); do
  insmod "/modules/$m.ko" || echo "@@@ insmod $m failed"
done
[ -c /dev/snd/seq ] || echo "@@@ no /dev/snd/seq"
echo "@@@ begin clients"
grep '^Client' /proc/asound/seq/clients
echo "@@@ end"

# run_case NAME "PLAYER OPTIONS" RECORDER_ARGUMENT...: the recorder first, then the
# player; the recorder stops half a second after the player has ended.
run_case() {
  name=$1 options=$2
  shift 2
  /usr/bin/seq_recorder "$@" >"/tmp/$name.rec" 2>&1 &
  recorder=$!
  tries=0
  until grep -q '^# ready' "/tmp/$name.rec" || [ $tries -ge 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  start=$(cut -d ' ' -f 1 /proc/uptime)
  /usr/bin/tonquil /song.mid $options </dev/null >"/tmp/$name.out" 2>&1
  rc=$?
  end=$(cut -d ' ' -f 1 /proc/uptime)
  sleep 0.5
  kill -TERM $recorder
  wait $recorder
  # The player's last trace fragment has no line end of its own.
  echo "@@@ begin $name player"
  cat "/tmp/$name.out"
  echo
  echo "@@@ end"
  echo "@@@ exit $name $rc $start $end"
  echo "@@@ begin $name recording"
  cat "/tmp/$name.rec"
  echo "@@@ end"
}

# Through the dummy driver's port (client 14, "Midi Through"), by number, with the
# interface trace.
run_case through "-r -a14:0 -d" -s 14:0
# Straight to the recorder's own port, by client name.
run_case direct "-r -avmrecorder" -n vmrecorder

echo "@@@ done $(cut -d ' ' -f 1 /proc/uptime)"
poweroff -f
