#!/bin/busybox sh
# /init of the sequencer test's virtual machine. Loads the sound modules, plays the
# test songs to sequencer ports with a recorder listening, prints everything
# between "@@@" marker lines on the serial console and powers off.
/bin/busybox --install -s
export PATH=/bin:/sbin:/usr/bin:/usr/sbin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
mkdir -p /dev/shm && mount -t tmpfs tmpfs /dev/shm

uptime_s() { cut -d ' ' -f 1 /proc/uptime; }

echo "@@@ booted $(uptime_s)"
for m in $(cat /modules/order); do
  insmod "/modules/$m.ko" || echo "@@@ insmod $m failed"
done
[ -c /dev/snd/seq ] || echo "@@@ no /dev/snd/seq"
echo "@@@ begin clients"
grep '^Client' /proc/asound/seq/clients
echo "@@@ end"

# start_recorder NAME RECORDER_ARGUMENT...: sets $recorder once it can receive.
start_recorder() {
  rec=/tmp/$1.rec
  shift
  /usr/bin/seq_recorder "$@" >"$rec" 2>&1 &
  recorder=$!
  tries=0
  until grep -q '^# ready' "$rec" || [ $tries -ge 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
}

# report NAME EXIT_CODE START END: the player's output and the recording.
report() {
  # The player's last trace fragment has no line end of its own.
  echo "@@@ begin $1 player"
  cat "/tmp/$1.out"
  echo
  echo "@@@ end"
  echo "@@@ exit $1 $2 $3 $4"
  echo "@@@ begin $1 recording"
  cat "/tmp/$1.rec"
  echo "@@@ end"
}

# run_case NAME "PLAYER OPTIONS" RECORDER_ARGUMENT...: the recorder first, then the
# player; the recorder stops half a second after the player has ended.
run_case() {
  name=$1 options=$2
  shift 2
  start_recorder "$name" "$@"
  start=$(uptime_s)
  timeout 60 /usr/bin/tonquil "${SONG:-/songs/test.mid}" $options </dev/null >"/tmp/$name.out" 2>&1
  rc=$?
  end=$(uptime_s)
  sleep 0.5
  kill -TERM $recorder
  wait $recorder
  report "$name" $rc "$start" "$end"
}

# The listing option, with the recorder's port open.
start_recorder listed -n vmlisted
timeout 60 /usr/bin/tonquil --list </dev/null >/tmp/listed.out 2>&1
rc=$?
kill -TERM $recorder
wait $recorder
report listed $rc 0 0

# Through the dummy driver's port (client 14, "Midi Through"), by number, with the
# interface trace.
run_case through "-r -a14:0 -d" -s 14:0
# Straight to the recorder's own port, by client name.
run_case direct "-r -avmrecorder" -n vmrecorder

# A song with a set-up burst at time 0 (224 messages on 16 channels) through the
# through port to a recorder with the kernel's default input pool.
SONG=/songs/setup.mid run_case setup "-r -a14:0" -d -s 14:0

# A burst of 1,000 messages due at time 0 straight to a recorder with the kernel's
# default input pool. While the song plays, aconnect -l shows the player's
# subscription to the recorder.
start_recorder burst -n vmburst -d
start=$(uptime_s)
/usr/bin/tonquil /songs/burst.mid -r -avmburst </dev/null >/tmp/burst.out 2>&1 &
player=$!
tries=0
until grep -q '^[0-9]' /tmp/burst.rec || [ $tries -ge 100 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
echo "@@@ begin burst aconnect"
if [ -x /usr/bin/aconnect ]; then aconnect -l; else echo "# no aconnect"; fi
echo "@@@ end"
wait $player
rc=$?
end=$(uptime_s)
sleep 0.5
kill -TERM $recorder
wait $recorder
report burst $rc "$start" "$end"

# The timing of a song on a grid of 100 us, from this player and from aplaymidi, each
# to a recorder of its own, when the timing run put the song in.
if [ -f /songs/grid.mid ]; then
  echo "@@@ begin timers"
  cat /proc/asound/timers
  echo "@@@ end"
  SONG=/songs/grid.mid run_case grid "-r -avmgrid -i" -n vmgrid
  if [ -x /usr/bin/aplaymidi ]; then
    start_recorder gridap -n vmgridap
    start=$(uptime_s)
    timeout 60 /usr/bin/aplaymidi -p vmgridap /songs/grid.mid </dev/null >/tmp/gridap.out 2>&1
    rc=$?
    end=$(uptime_s)
    sleep 0.5
    kill -TERM $recorder
    wait $recorder
    report gridap $rc "$start" "$end"
  fi
fi

# wait_notes FILE COUNT: until the recording holds COUNT note ons (10 s at most).
wait_notes() {
  tries=0
  until [ "$(grep -c ' 90 3C 64$' "$1")" -ge "$2" ] || [ $tries -ge 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
}

# wait_player NAME: until the player has ended (15 s at most); sets $rc and $ended.
wait_player() {
  tries=0
  while kill -0 $player 2>/dev/null; do
    if [ $tries -ge 150 ]; then
      echo "@@@ $1: player still running 15 s later"
      kill -KILL $player
      break
    fi
    sleep 0.1
    tries=$((tries + 1))
  done
  wait $player
  rc=$?
  ended=$(uptime_s)
}

# The receiver goes away a second into the ten-second song: the player must notice
# and end by itself.
start_recorder gone -n vmgone
/usr/bin/tonquil /songs/long.mid -r -avmgone </dev/null >/tmp/gone.out 2>&1 &
player=$!
wait_notes /tmp/gone.rec 4
kill -TERM $recorder
wait $recorder
interrupted=$(uptime_s)
wait_player gone
report gone $rc "$interrupted" "$ended"

# SIGTERM to the player a second into the song, while its fourth note sounds: it
# stops playback and leaves no note sounding at the port.
start_recorder stopped -n vmstopped
/usr/bin/tonquil /songs/long.mid -r -avmstopped </dev/null >/tmp/stopped.out 2>&1 &
player=$!
wait_notes /tmp/stopped.rec 4
kill -TERM $player
interrupted=$(uptime_s)
wait_player stopped
sleep 0.5
kill -TERM $recorder
wait $recorder
report stopped $rc "$interrupted" "$ended"

echo "@@@ done $(uptime_s)"
poweroff -f
