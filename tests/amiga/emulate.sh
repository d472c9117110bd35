#!/usr/bin/env bash
# Boots an emulated Amiga 1200 (FS-UAE on its built-in AROS ROM, under a
# private Xvfb) with FOLDER as its only drive, DH0:, and waits until the
# Amiga has written FOLDER/done. FOLDER/S/Startup-Sequence is what the
# Amiga runs; it writes its results into FOLDER and creates DH0:done last.
#
# Usage: tests/amiga/emulate.sh FOLDER [fpu|nofpu|68000]
#   fpu     an A1200's 68020 with a 68882 beside it
#   nofpu   an A1200's 68020 alone, as it comes (the default)
#   68000   an A500's 68000
# Environment:
#   AMIGA_TIMEOUT    seconds before giving up (default 300), a safety net
#   AMIGA_KEEP_LOGS  1: keep the emulator's temporary folder on success too
#   AMIGA_DH1        a second host folder, as DH1:
# Exit: 0 once FOLDER/done exists; 1 if the emulator died first, the time
#   ran out or an FPU instruction trapped; 2 on a usage error; 77 if
#   fs-uae or Xvfb is not installed.
#
# The emulator and its Xvfb are ended by their process ids only, so several
# runs may go on at once. Nothing is written to $HOME: FS-UAE, Mesa and the
# sound libraries get a HOME of their own in the temporary folder.
. "$(dirname "$0")/../lib.sh"

usage() {
  echo "usage: $name FOLDER [fpu|nofpu|68000]" >&2
  exit 2
}
if [ $# -lt 1 ] || [ $# -gt 2 ]; then usage; fi
[ -d "$1" ] || { echo "$name: no folder $1" >&2; exit 2; }
folder=$(cd "$1" && pwd)
fpu=${2:-nofpu}
model=A1200 cpu=68020
case $fpu in
  fpu) fpu_model=68882 ;;
  nofpu) fpu_model=0 ;;
  68000) fpu_model=0 model=A500 cpu=68000 ;;
  *) usage ;;
esac
[ -f "$folder/S/Startup-Sequence" ] ||
  { echo "$name: no $folder/S/Startup-Sequence" >&2; exit 2; }

need fs-uae fs-uae
need Xvfb xvfb
timeout=${AMIGA_TIMEOUT:-300}

# The marker of a finished run; one left over from an earlier run would end
# this one at once. FS-UAE keeps each file's Amiga attributes in a .uaem
# file beside it.
rm -f "$folder/done" "$folder/done.uaem"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/pelmora-amiga.XXXXXX")
mkdir -p "$tmp/home" "$tmp/base" "$tmp/logs"
log=$tmp/logs/fs-uae.log.txt
xvfb_pid=
uae_pid=

# Ends a process that this script started and waits until it is gone:
# TERM, then KILL if it is still there after a while.
stop() {
  local pid=$1 tries=0
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  while kill -0 "$pid" 2>/dev/null; do
    tries=$((tries + 1))
    if [ "$tries" -eq 50 ]; then
      kill -KILL "$pid" 2>/dev/null || true
    fi
    sleep 0.1
  done
  wait "$pid" 2>/dev/null || true
}

cleanup() {
  stop "$uae_pid"
  stop "$xvfb_pid"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# The emulator logs "no FPU: OPCODE-EXTENSION PC=ADDRESS" for each FPU
# instruction on a machine without one. The ROM tries one itself while it
# boots, to learn whether an FPU is there (PC in the ROM, at 00F80000 and
# up, or the extended ROM at 00E00000): only those from elsewhere, from a
# program, count.
fpu_traps() {
  [ -f "$log" ] || return 0
  grep -aoE 'no FPU: [0-9A-Fa-f]{4}-[0-9A-Fa-f]{4} PC=[0-9A-Fa-f]{8}' "$log" |
    grep -avE 'PC=00(F[89A-Fa-f]|E[0-7])' || true
}

# The emulator's own lines that explain a failure: a program's FPU
# instruction on a machine without one, a CPU that halted, an exception.
explain() {
  [ -f "$log" ] || return 0
  fpu_traps | head -5
  grep -aE 'Unknown FPU|CPU halted|EXCEPTION|Guru' "$log" |
    head -20 || true
}

failed() {
  echo "$name: FAIL: $*" >&2
  {
    echo "--- emulator's log, last lines ($log):"
    [ -f "$log" ] && grep -av 'openal error' "$log" | tail -40
    echo "--- emulator's output:"
    tail -20 "$tmp/fs-uae.out" 2>/dev/null
    echo "--- its lines about the CPU, FPU and exceptions:"
    explain
    echo "--- the temporary folder is kept: $tmp"
  } >&2
  exit 1
}

# Its own X server, on the first free display: Xvfb picks the number and
# writes it to the descriptor once it accepts connections.
: >"$tmp/display"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset \
  3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 </dev/null &
xvfb_pid=$!
start=$SECONDS
until grep -q '^[0-9][0-9]*$' "$tmp/display"; do
  kill -0 "$xvfb_pid" 2>/dev/null ||
    { cat "$tmp/xvfb.log" >&2; failed "Xvfb did not start"; }
  [ $((SECONDS - start)) -lt 60 ] || failed "Xvfb gave no display in 60 s"
  sleep 0.1
done
display=:$(cat "$tmp/display")

# The emulator's settings. Without a kickstart_file FS-UAE boots its
# built-in AROS ROM; the folder is mounted through FS-UAE's own file system
# as DH0:, the boot drive. Warp mode runs the Amiga as fast as the host can
# (about 1 s to boot, against 6 s in real time); the accuracy stays the
# model's own, cycle-exact. Deterministic mode has the emulation thread
# serve the folder's file system itself: served from a thread of its own
# (the default), it left the Amiga waiting for good on a file operation,
# at random, about once in 20 boots that ran 600 programs (1 in 3 with
# accuracy = -1). Sound goes nowhere (FS-UAE's dummy driver); no joystick,
# mouse or keyboard is grabbed.
cat >"$tmp/pelmora.fs-uae" <<EOF
[fs-uae]
base_dir = $tmp/base
logs_dir = $tmp/logs
log_flush = 1
amiga_model = $model
cpu = $cpu
fpu = $fpu_model
hard_drive_0 = $folder
hard_drive_0_label = DH0
$([ -n "${AMIGA_DH1:-}" ] && printf 'hard_drive_1 = %s\nhard_drive_1_label = DH1\n' "$AMIGA_DH1")
floppy_drive_count = 0
joystick_port_0 = none
joystick_port_1 = none
fullscreen = 0
window_width = 640
window_height = 512
initial_input_grab = 0
automatic_input_grab = 0
keyboard_input_grab = 0
mouse_integration = 0
audio_driver = dummy
floppy_drive_volume = 0
governor_warning = 0
video_sync = off
warp_mode = 1
deterministic = 1
EOF

(
  export DISPLAY=$display HOME=$tmp/home
  export XDG_CONFIG_HOME=$tmp/home/.config XDG_DATA_HOME=$tmp/home/.local
  export XDG_CACHE_HOME=$tmp/home/.cache XDG_RUNTIME_DIR=$tmp
  # Software OpenGL (Mesa's llvmpipe) on one thread: more only burn cores.
  export SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null LIBGL_ALWAYS_SOFTWARE=1
  export LP_NUM_THREADS=1
  exec fs-uae "$tmp/pelmora.fs-uae"
) >"$tmp/fs-uae.out" 2>&1 </dev/null &
uae_pid=$!

# Waits for the state: the done file, or the emulator gone, or an FPU
# instruction trapped on a machine without one (the Amiga would sit at its
# alert until the time ran out).
start=$SECONDS
until [ -e "$folder/done" ]; do
  kill -0 "$uae_pid" 2>/dev/null || failed "the emulator ended before done appeared"
  if [ "$fpu_model" = 0 ] && [ -n "$(fpu_traps)" ]; then
    failed "an FPU instruction on a machine without an FPU"
  fi
  [ $((SECONDS - start)) -lt "$timeout" ] ||
    failed "no done file after $timeout s"
  sleep 0.2
done
elapsed=$((SECONDS - start))
echo "$name: done after ${elapsed} s ($fpu)"
cleanup
uae_pid='' xvfb_pid=''
if [ "${AMIGA_KEEP_LOGS:-0}" = 1 ]; then
  echo "$name: logs kept in $tmp"
else
  rm -rf "$tmp"
fi
exit 0
