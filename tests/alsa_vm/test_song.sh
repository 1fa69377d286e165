# The song that the sequencer tests play, the messages it must produce, and the
# check of a recording made by seq_recorder. Sourced by the test scripts.

# write_test_song FILE: a format-0 song, 96 ticks per quarter note at 120 beats per
# minute (one tick = 5208 us), about half a second long. It has one message of every
# channel kind, on four channels, a short and a long system-exclusive message, a meta
# event that must not reach the port, and running status.
write_test_song() {
  local track=(
    00 FF 51 03 07 A1 20           # tempo 500000 us per quarter note
    00 C0 05                       # program change
    00 B0 07 64                    # controller 7 (volume)
    00 F0 05 7E 7F 09 01 F7        # system exclusive: GM on
    00 F0 $(var_length $((${#LONG_SYSEX_DATA[@]} + 1))) "${LONG_SYSEX_DATA[@]}" F7  # a bulk dump
    00 E1 00 50                    # pitch bend
    00 90 3C 64                    # note on
    00 99 24 7F                    # drum note on
    30 80 3C 40                    # note off, velocity 64, after 48 ticks (250 ms)
    00 D1 30                       # channel pressure
    00 AF 40 20                    # key pressure
    00 FF 01 02 68 69              # text event
    00 9F 40 50                    # note on
    30 40 00                       # running status: note on, velocity 0 (250 ms later)
    00 89 24 00                    # drum note off
    00 FF 2F 00                    # end of track
  )
  write_smf "$1" "${track[@]}"
}

# The data of a bulk dump: 7D (non-commercial) and counting bytes, 16,000 bytes in
# all with F0 and F7: more than a sequencer client's default pool of 500 cells holds.
LONG_SYSEX_DATA=(7D)
for ((_i = 0; _i < 15997; _i++)); do printf -v _b %02X $((_i & 0x7F)) && LONG_SYSEX_DATA+=("$_b"); done
unset _i _b

# var_length N: the variable-length quantity of N, in hex bytes.
var_length() {
  local n=$1 out
  out=$(printf %02X $((n & 0x7F)))
  while [ $((n >>= 7)) -gt 0 ]; do out="$(printf %02X $((n & 0x7F | 0x80))) $out"; done
  echo "$out"
}

# write_burst_song FILE: 1,000 control changes due at time 0 (on every channel, each
# with its own controller and value, so that order shows), then a note of 250 ms.
# Sets EXPECTED_BURST_MESSAGES.
write_burst_song() {
  local track=(00 FF 51 03 07 A1 20) i status controller value
  EXPECTED_BURST_MESSAGES=()
  for ((i = 0; i < 1000; i++)); do
    printf -v status 'B%X' $((i % 16))
    printf -v controller '%02X' $((i / 16 % 100 + 20))
    printf -v value '%02X' $((i % 128))
    track+=(00 "$status" "$controller" "$value")
    EXPECTED_BURST_MESSAGES+=("$status $controller $value")
  done
  track+=(00 90 3C 64 30 80 3C 40 00 FF 2F 00)
  EXPECTED_BURST_MESSAGES+=("90 3C 64" "80 3C 40")
  write_smf "$1" "${track[@]}"
}

# write_setup_song FILE: a song as songs begin, with a set-up burst at time 0 on all
# 16 channels (program, bank, volume, pan, expression, effects, pitch-bend range:
# 224 messages), then a chord and a run of notes 125 ms apart over 1.5 s. Sets
# EXPECTED_SETUP_MESSAGES.
write_setup_song() {
  local track=(00 FF 51 03 07 A1 20) ch m
  EXPECTED_SETUP_MESSAGES=()
  for ch in 0 1 2 3 4 5 6 7 8 9 A B C D E F; do
    for m in "B$ch 00 00" "B$ch 20 00" "C$ch 05" "B$ch 07 64" "B$ch 0A 40" "B$ch 0B 7F" "B$ch 5B 28" \
      "B$ch 5D 00" "B$ch 01 00" "B$ch 40 00" "B$ch 65 00" "B$ch 64 00" "B$ch 06 02" "B$ch 26 00"; do
      track+=(00 $m)
      EXPECTED_SETUP_MESSAGES+=("$m")
    done
  done
  for m in "90 3C 50" "91 40 50" "92 43 50" "93 48 50"; do
    track+=(00 $m)
    EXPECTED_SETUP_MESSAGES+=("$m")
  done
  local key
  for key in 48 4A 4C 4D 4F 51 53 54; do
    track+=(18 94 "$key" 60 18 84 "$key" 00)
    EXPECTED_SETUP_MESSAGES+=("94 $key 60" "84 $key 00")
  done
  for m in "80 3C 00" "81 40 00" "82 43 00" "83 48 00"; do
    track+=(00 $m)
    EXPECTED_SETUP_MESSAGES+=("$m")
  done
  track+=(00 FF 2F 00)
  write_smf "$1" "${track[@]}"
}

# check_messages FILE LABEL EXPECTED_ARRAY_NAME [quiet]: the recording holds exactly
# the expected messages in order, then the all-notes-off sweep, with nothing but
# silencing messages before and after. Prints a FAIL line, or unless quiet a PASS
# line; returns 0 on PASS. Sets CHECKED_START (the messages before the song) and
# CHECKED_TIMES (each message's arrival, in µs).
check_messages() {
  local file=$1 label=$2 quiet=${4:-}
  local -n wanted=$3
  local -a messages=()
  local line m
  CHECKED_TIMES=()
  while IFS= read -r line; do
    line=${line%$'\r'}
    case $line in '#'* | '') continue ;; esac
    CHECKED_TIMES+=("${line%% *}")
    messages+=("$(canonical_message "${line#* }")")
  done <"$file"
  local -a expected=()
  for m in "${wanted[@]}" "${EXPECTED_FINAL_MESSAGES[@]}"; do expected+=("$(canonical_message "$m")"); done
  local start=0 i
  while [ $start -lt ${#messages[@]} ] && [ "${messages[$start]}" != "${expected[0]}" ]; do
    if ! silencing_message "${messages[$start]}"; then
      echo "FAIL $label: unexpected message '${messages[$start]}' before the song (message $((start + 1)))"
      return 1
    fi
    start=$((start + 1))
  done
  for ((i = 0; i < ${#expected[@]}; i++)); do
    if [ "${messages[$((start + i))]:-<nothing>}" != "${expected[$i]}" ]; then
      echo "FAIL $label: message $((start + i + 1)) is '${messages[$((start + i))]:-<nothing>}'," \
        "expected '${expected[$i]}' (${#messages[@]} messages recorded, ${#expected[@]} expected)"
      return 1
    fi
  done
  for ((i = start + ${#expected[@]}; i < ${#messages[@]}; i++)); do
    if ! silencing_message "${messages[$i]}"; then
      echo "FAIL $label: unexpected message '${messages[$i]}' after the all-notes-off sweep"
      return 1
    fi
  done
  CHECKED_START=$start
  [ -n "$quiet" ] || echo "PASS $label: all ${#wanted[@]} messages of the song in order, then the sweep"
}

# check_nothing_after_sweep FILE LABEL: once the song has begun, after the first
# all-notes-off only silencing messages arrive. Prints one PASS or FAIL line; returns 0
# on PASS.
check_nothing_after_sweep() {
  local file=$1 label=$2 line m begun=0 swept=0
  while IFS= read -r line; do
    line=${line%$'\r'}
    case $line in '#'* | '') continue ;; esac
    m=$(canonical_message "${line#* }")
    case $m in
      9?\ ??\ ??) begun=1 ;;
      B?\ 7B\ 00) [ $begun = 1 ] && swept=1 ;;
    esac
    if [ $swept = 1 ] && ! silencing_message "$m"; then
      echo "FAIL $label: '$m' arrived after the sweep had begun"
      return 1
    fi
  done <"$file"
  [ $swept = 1 ] || { echo "FAIL $label: no sweep arrived"; return 1; }
  echo "PASS $label: nothing but silencing messages after the sweep"
}

# write_long_song FILE: 40 notes of 250 ms each, ten seconds in all.
write_long_song() {
  local track=(00 FF 51 03 07 A1 20) i
  for ((i = 0; i < 40; i++)); do track+=(00 90 3C 64 30 80 3C 40); done
  write_smf "$1" "${track[@]}" 00 FF 2F 00
}

# write_grid_song FILE: a format-0 song whose 1,000 notes on and off fall on a grid of
# 100 us (96 ticks per quarter note at 9,600 us per quarter note), on four channels, at
# irregular gaps of 0.3 to 9.9 ms: about five seconds. Sets GRID_DUE_US, each
# message's due time from the first.
write_grid_song() {
  local track=(00 FF 51 03 00 25 80) i gap t=0 seed=1 ch key=60
  GRID_DUE_US=()
  for ((i = 0; i < 1000; i++)); do
    seed=$(((seed * 1103515245 + 12345) & 0x7FFFFFFF))
    gap=$((i == 0 ? 0 : 3 + (seed >> 8) % 97))
    t=$((t + gap))
    ch=$((i / 2 % 4))
    if ((i % 2 == 0)); then
      key=$((48 + (seed >> 4) % 24))
      track+=($(var_length $gap) $(printf '9%X %02X 40' $ch $key))
    else
      track+=($(var_length $gap) $(printf '8%X %02X 40' $ch $key))
    fi
    GRID_DUE_US+=($((t * 100)))
  done
  write_smf "$1" "${track[@]}" 00 FF 2F 00
}

# write_smf FILE BYTE...: a format-0 file, 96 ticks per quarter note, whose one track
# holds the bytes (in hex).
write_smf() {
  local file=$1
  shift
  local hex="" b n=$#
  for b in $(printf '%02X\n' $((n >> 24 & 255)) $((n >> 16 & 255)) $((n >> 8 & 255)) $((n & 255))) "$@"; do
    hex+="\\x$b"
  done
  {
    printf 'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60MTrk'
    printf "$hex"
  } >"$file"
}

# What the port must receive from the song, in order, in the recorder's notation.
EXPECTED_SONG_MESSAGES=(
  "C0 05" "B0 07 64" "F0 7E 7F 09 01 F7" "F0 ${LONG_SYSEX_DATA[*]} F7" "E1 00 50" "90 3C 64" "99 24 7F"
  "80 3C 40" "D1 30" "AF 40 20" "9F 40 50" "9F 40 00" "89 24 00"
)
# After the song: control change 123 (all notes off) on channels 0 to 15, twice.
EXPECTED_FINAL_MESSAGES=()
for _pass in 1 2; do
  for _ch in 0 1 2 3 4 5 6 7 8 9 A B C D E F; do EXPECTED_FINAL_MESSAGES+=("B$_ch 7B 00"); done
done
unset _pass _ch

# A note on with velocity 0 is a note off; a port may deliver it either way.
canonical_message() {
  case $1 in
    9?\ ??\ 00) echo "8${1:1}" ;;
    *) echo "$1" ;;
  esac
}

# Messages that may come before or after the song: the output silencing itself
# (all sound off, reset controllers, all notes off, note offs) on a reset.
silencing_message() {
  case $1 in
    B?\ 78\ 00 | B?\ 79\ 00 | B?\ 7B\ 00 | 8?\ ??\ ??) return 0 ;;
    *) return 1 ;;
  esac
}

# check_recording FILE LABEL: the recording holds the song's messages and then the
# all-notes-off sweep, in order and nothing else apart from silencing messages
# before and after; the half second of notes arrived in 270 to 3000 ms.
# Prints one PASS or FAIL line; returns 0 on PASS.
check_recording() {
  local file=$1 label=$2
  check_messages "$file" "$label" EXPECTED_SONG_MESSAGES quiet || return 1
  local start=$CHECKED_START
  local -a times=("${CHECKED_TIMES[@]}")

  # The song's span, first note on to last note off (90 3C 64 to 9F 40 00, the
  # messages at 5 and 11): 500 ms when played in time. The lower bound allows for a
  # first note late by up to the scheduler's 200 ms lag limit, and some jitter.
  local span=$(((times[start + 11] - times[start + 5]) / 1000))
  if [ $span -lt 270 ] || [ $span -gt 3000 ]; then
    echo "FAIL $label: the notes took $span ms to arrive, expected about 500 ms"
    return 1
  fi
  # The two 250 ms notes (90 3C 64 to 80 3C 40, 9F 40 50 to 9F 40 00), for the log.
  local pair report=""
  for pair in "5 7" "10 11"; do
    report+=" $(((times[start + ${pair#* }] - times[start + ${pair% *}]) / 1000)) ms"
  done
  echo "PASS $label: ${#times[@]} messages in order ($start before the song," \
    "$((${#times[@]} - start - ${#EXPECTED_SONG_MESSAGES[@]} - ${#EXPECTED_FINAL_MESSAGES[@]})) after the sweep);" \
    "notes over $span ms, 250 ms notes$report"
}

# check_no_stuck_notes FILE LABEL: every note on in the recording is ended by a later
# note off of its key or an all-notes-off or all-sound-off on its channel. Prints one
# PASS or FAIL line; returns 0 on PASS.
check_no_stuck_notes() {
  local file=$1 label=$2 line m
  local -A sounding=()
  local ons=0 silenced=0
  while IFS= read -r line; do
    line=${line%$'\r'}
    case $line in '#'* | '') continue ;; esac
    m=$(canonical_message "${line#* }")
    case $m in
      9?\ ??\ ??)
        sounding["${m:1:1} ${m:3:2}"]=1
        ons=$((ons + 1))
        ;;
      8?\ ??\ ??) unset "sounding[${m:1:1} ${m:3:2}]" ;;
      B?\ 7B\ 00 | B?\ 78\ 00)
        local key
        for key in "${!sounding[@]}"; do
          if [ "${key% *}" = "${m:1:1}" ]; then
            unset "sounding[$key]"
            silenced=$((silenced + 1))
          fi
        done
        ;;
    esac
  done <"$file"
  if [ ${#sounding[@]} -ne 0 ]; then
    echo "FAIL $label: notes left sounding (channel key): ${!sounding[*]}"
    return 1
  fi
  echo "PASS $label: all $ons notes ended, $silenced of them by an all-notes-off or all-sound-off"
}
