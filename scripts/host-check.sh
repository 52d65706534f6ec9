#!/usr/bin/env bash
# Checks every installed product in a real Linux DAW: Ardour's headless Lua host loads
# it as VST3 and as VST2, lists its parameters, sets each to two values and reads them
# back, plays a sine through it at two values of one parameter and checks what that
# changes (the level, or for a delay the right channel's lag), saves the session and
# loads it again in a new process (as saved, then without Ardour's own copy of the
# values) to check the value survived. Prints one line per product and format; exits
# non-zero if any of them did not pass.
#
# Run on demand, after scripts/install.sh; it installs Debian's "ardour" package
# (through apt-get, as root or with sudo). Ardour runs with a scratch configuration
# and plug-in cache, so the user's own Ardour setup is left alone.
#
#   scripts/host-check.sh [--keep] [--verbose] [PRODUCT...]
set -euo pipefail
cd "$(dirname "$0")/.."

keep=0
verbose=0
products=()
while [ $# -gt 0 ]; do
  case "$1" in
    --keep) keep=1 ;;
    --verbose|-v) verbose=1 ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "host-check: unknown option $1" >&2; exit 2 ;;
    *) products+=("$1") ;;
  esac
  shift
done

# How each product's effect is checked, per format: "level|parameter|A|B|dB" moves the
# parameter from A to B and expects the level to change by that many dB; "lag|parameter|
# A|B|samples at A|samples at B" expects the right channel to lag the left by those many
# samples at 48 kHz. A VST2 host sees values 0..1; a VST3 host sees the plain value the
# product reports. A product without an entry fails the check until it gets one (and a
# test fails for every installed product without one).
declare -A effect_test=(
  # Linear amplitude: 0 dB, then -6 dB.
  ["wUj Gain/VST3"]="level|Gain|1.0|0.501187|-6.0"
  # -30..+30 dB on a log scale over 0..1: 0 dB, then -6 dB.
  ["wUj Gain/VST2"]="level|Gain|0.5|0.4|-6.0"
  # The graphic EQ's output Gain in dB, -30..+30 over 0..1: 0 dB, then -6 dB (flat bands).
  ["Tollan EQ/VST3"]="level|Gain|0.0|-6.0|-6.0"
  ["Tollan EQ/VST2"]="level|Gain|0.5|0.4|-6.0"
  # The parametric EQ without sections passes the tone as it is; its output Gain from 0 to
  # -6 dB takes it down by 6 dB. -30..+30 dB, linear over 0..1 as a VST2, where every
  # section's gain is named "Gain" too: the output's is parameter 44.
  ["Parlo EQ/VST3"]="level|Gain|0.0|-6.0|-6.0"
  ["Parlo EQ/VST2"]="level|#44|0.5|0.4|-6.0"
  # The -12 dB sine against Threshold 0 dB, then -24 dB at the default 2:1: 6 dB less.
  ["wUj Compressor/VST3"]="level|Threshold|1.0|0.0630957|-6.0"
  # -40..+6 dB on a log scale over 0..1.
  ["wUj Compressor/VST2"]="level|Threshold|0.869566|0.347836|-6.0"
  # Output gain, linear amplitude: 0 dB, then -6 dB (the sine stays below the threshold).
  ["wUj Limiter/VST3"]="level|Output gain|1.0|0.501187|-6.0"
  # -20..+20 dB on a log scale over 0..1.
  ["wUj Limiter/VST2"]="level|Output gain|0.5|0.35|-6.0"
  # Out Gain in dB, -24..+24 over 0..1: 0 dB, then -6 dB (the neutral ratios leave the level alone).
  ["wUj Dynamics/VST3"]="level|Out Gain|0.0|-6.0|-6.0"
  ["wUj Dynamics/VST2"]="level|Out Gain|0.5|0.375|-6.0"
  # The -12 dB sine keeps the gate shut (Threshold 0 dB): Range 0 passes it whole, a Range
  # that removes 1 - 10^(-6/20) of it lowers it by 6 dB.
  ["wUj Gate/VST3"]="level|Range|0.0|0.498813|-6.0"
  # Range is the square of its 0..1 position.
  ["wUj Gate/VST2"]="level|Range|0.0|0.706267|-6.0"
  # A steady sine holds no transients: Sustain alone sets the gain, 1.99^(3 x Sustain).
  ["wUj Transient Shaper/VST3"]="level|Sustain|0.0|-0.334613|-6.0"
  # -100..+100 % over 0..1.
  ["wUj Transient Shaper/VST2"]="level|Sustain|0.5|0.332694|-6.0"
  # The sine is the same on both channels, all mid: Mid alone sets the level, linear amplitude.
  ["wUj Stereo/VST3"]="level|Mid|1.0|0.501187|-6.0"
  # Mid is its 0..1 position to the power log2 6.
  ["wUj Stereo/VST2"]="level|Mid|1.0|0.765498|-6.0"
  # The right channel (the default) is delayed: Delay in seconds, 5 ms then 10 ms.
  ["wUj Haas/VST3"]="lag|Delay|0.005|0.01|240|480"
  # 0.1..100 ms on a log scale over 0..1.
  ["wUj Haas/VST2"]="lag|Delay|0.566323|0.666667|240|480"
  # The generator's 1 kHz tone, with the other formant at 550 Hz: Y from 2500 Hz onto the
  # tone lifts it by 11.82 dB (X and Q at their defaults).
  ["wUj Formant Filter/VST3"]="level|Y|2500|1000|11.82"
  # 500..2500 Hz, linear over 0..1.
  ["wUj Formant Filter/VST2"]="level|Y|1.0|0.25|11.82"
  # The generator's 1 kHz tone through the low pass (Q 0.707): Cutoff from 20480 Hz onto the
  # tone takes it down by 3.01 dB.
  ["wUj Filter/VST3"]="level|Cutoff|20480|1000|-3.01"
  # 20..20480 Hz on a log scale over 0..1.
  ["wUj Filter/VST2"]="level|Cutoff|1.0|0.564386|-3.01"
  # The generator's 1 kHz tone: Cutoff from 20480 Hz onto the tone leaves a quarter of it
  # (four poles at their cutoff, Resonance 0), -12.04 dB.
  ["wUj Ladder Filter/VST3"]="level|Cutoff|20480|1000|-12.04"
  # 20..20480 Hz on a log scale over 0..1.
  ["wUj Ladder Filter/VST2"]="level|Cutoff|1.0|0.564386|-12.04"
  # The -12 dB sine through Overdrive: Drive from 0.5 to 1 takes its peak from tanh(0.1256)
  # to tanh(0.2512), +5.89 dB (the tone is far above the output's 30 Hz high-pass).
  ["wUj Distortion/VST3"]="level|Drive|0.5|1.0|5.89"
  # 0.5..10 on a log scale over 0..1.
  ["wUj Distortion/VST2"]="level|Drive|0.0|0.231378|5.89"
  # The generator's 1 kHz tone: Mix from 1 (the all-pass path alone, the same level) to 0.5
  # adds the dry tone to it, half and half; at 1 kHz the two lie about 1.7 rad apart, -3.54 dB.
  ["wUj Phase Distortion/VST3"]="level|Mix|1.0|0.5|-3.54"
  # 0..1, linear.
  ["wUj Phase Distortion/VST2"]="level|Mix|1.0|0.5|-3.54"
  # The -12 dB sine quantised to 2.5 bits (steps of 0.354): its peaks become the step, with
  # the reconstruction filter's overshoot, 4.1 dB above the sine (3.9 to 4.3 by its phase).
  ["wUj Bitcrush/VST3"]="level|Bits|16|2.5|4.1"
  # 1..16 bits, linear over 0..1.
  ["wUj Bitcrush/VST2"]="level|Bits|1.0|0.1|4.1"
  # The swept delay makes the tone's level rise and fall; at the fastest Rate (10 Hz) its
  # peaks, where the delayed voice meets the dry one in phase, come every few milliseconds
  # and hold the peak meter at the dry level: no change.
  ["wUj Chorus/VST3"]="level|Rate|10|10|0.0"
  # 0.05..10 Hz on a log scale over 0..1.
  ["wUj Chorus/VST2"]="level|Rate|1.0|1.0|0.0"
  # Depth 0 stops the sweep: the sections stay at Cutoff and the tone's level is steady.
  ["wUj Phaser/VST3"]="level|Depth|0.0|0.0|0.0"
  ["wUj Phaser/VST2"]="level|Depth|0.0|0.0|0.0"
  # Mix 0 passes the tone whole, delayed by the latency: the voices are silent, no change.
  ["wUj Ensemble/VST3"]="level|Mix|0.0|0.0|0.0"
  ["wUj Ensemble/VST2"]="level|Mix|0.0|0.0|0.0"
  # The generator's 1 kHz tone and its copy one sample less than Delay (1 ms) later, at equal
  # power: about 0.98 cycles apart, so 0.7071·|1 + e^(-i·0.98·2π)| = 1.411 (+2.99 dB); Mix from
  # 1 to 0 leaves the dry tone alone, -2.99 dB.
  ["wUj Flanger/VST3"]="level|Mix|1.0|0.0|-2.99"
  # 0..1, linear.
  ["wUj Flanger/VST2"]="level|Mix|1.0|0.0|-2.99"
  # The generator's 1 kHz tone: Color from 50 Hz onto the tone lifts its level-normalised copy
  # by 6 dB ahead of the shapers (nearly linear at Drive 0), and the level given back after them
  # carries the lift: +6.08 dB (tests/products/TorvaxDsp_test.cpp).
  ["Torvax/VST3"]="level|Color|50|1000|6.08"
  # 50..2000 Hz as 50 + 1950·n² over 0..1.
  ["Torvax/VST2"]="level|Color|0.0|0.697982|6.08"
  # The generator's 1 kHz tone times the 440 Hz sine: within a second both peak at one sample,
  # so the peak stays the tone's; Bias 1 adds the carrier back (gain 1 + sine) and doubles it:
  # +6.0 dB.
  ["wUj Ring Mod/VST3"]="level|Bias|0.0|1.0|6.0"
  # 0..1, linear.
  ["wUj Ring Mod/VST2"]="level|Bias|0.0|1.0|6.0"
  # The generator's 1 kHz tone: Shift from 0 to -900 Hz moves it to 100 Hz through the
  # high-pass at 855 Hz, which takes 3.58 dB from it just above its edge.
  ["wUj Frequency Shifter/VST3"]="level|Shift|0|-900|-3.58"
  # -5000..5000 Hz, linear over 0..1.
  ["wUj Frequency Shifter/VST2"]="level|Shift|0.5|0.41|-3.58"
  # The generator's 1 kHz tone and its echo 9601 samples (200 cycles and 7.5 degrees) later:
  # Feedback 0.5 piles the echoes up, each turned 7.5 degrees further, so at the default Mix
  # (half and half) the level goes from 0.998 to 1.472 times the tone's, +3.38 dB. 0..1,
  # linear, in both formats.
  ["wUj Delay/VST3"]="level|Feedback|0.0|0.5|3.38"
  ["wUj Delay/VST2"]="level|Feedback|0.0|0.5|3.38"
  # Mix 0 is the dry path alone (no latency) while the lines run on: the tone's peak is
  # unchanged. The wet tone's level lies wherever the room's modes put 1 kHz, apart on the
  # two channels, so no other value has a level the script could expect. 0..1, linear.
  ["wUj Reverb/VST3"]="level|Mix|0.0|0.0|0.0"
  ["wUj Reverb/VST2"]="level|Mix|0.0|0.0|0.0"
  # The generator's 1 kHz tone with its echoes from both lines at the defaults: Tone from 0
  # to +1 shelves each repeat (its lows, and part of 1 kHz), and once the loop has settled
  # both channels' peaks fall by about 0.95 dB (left 1.09, right 0.80). -1..1, linear.
  ["wUj Dual Delay/VST3"]="level|Tone|0.0|1.0|-0.95"
  ["wUj Dual Delay/VST2"]="level|Tone|0.5|1.0|-0.95"
  # A steady tone played backwards keeps its level; only the crossfades between sections add
  # or take away, by how the tone's phase meets at the host's beat grid, which the session's
  # start decides (+1.9 dB as a VST3, 0 dB as a VST2 in one run). So: no change.
  ["wUj Reverser/VST3"]="level|Mix|0.0|0.0|0.0"
  ["wUj Reverser/VST2"]="level|Mix|0.0|0.0|0.0"
  # The shipped pattern gates the tone on every other 1/32 step at the session's 120 BPM (62.5 ms
  # on, 62.5 ms off). Attack from 5 ms (the steps reach full level) to 600 ms: each step's
  # straight rise stops at 62.5/600 of it when the step ends, -19.65 dB. 5..600 ms on a log
  # scale over 0..1 as a VST2; seconds as a VST3, where Ardour refuses the range's float end
  # (0.6) as a value: 590 ms there, 62.5/590 of the level, -19.50 dB.
  ["wUj Trance Gate/VST3"]="level|Attack|0.005|0.59|-19.50"
  ["wUj Trance Gate/VST2"]="level|Attack|0.0|1.0|-19.65"
  # The generator's 1 kHz tone at the default pitch (440 Hz, all harmonics): Intensity from the
  # all-pass form (the same level) to the comb, whose 880 and 1320 Hz peaks leave 1 kHz in
  # the dip between them, -3.37 dB (tests/products/ResonatorDsp_test.cpp). 0..1, linear.
  ["wUj Resonator/VST3"]="level|Intensity|0.0|1.0|-3.37"
  ["wUj Resonator/VST2"]="level|Intensity|0.0|1.0|-3.37"
  # Every grain reads the tone at its own random delay (10 to 30 ms), so with any share of the
  # grains in the mix the tone's peak swells and sinks as they come and go (at Mix 0.5 from
  # about -2 to +6 dB over the dry tone, by when the meter is read): no such level can be
  # expected. The correlated engine's head at Pitch 0 never jumps: it gives the tone back whole
  # at one fixed delay. So Algorithm at Correlated (Mix 1) for both values: no change, through
  # the wet path (tests/products/PitchShiftHostLevel_test.cpp). 0 Grains, 1 Correlated.
  ["wUj Pitch Shifter/VST3"]="level|Algorithm|1|1|0.0"
  ["wUj Pitch Shifter/VST2"]="level|Algorithm|1.0|1.0|0.0"
  # The generator's 1 kHz tone lies between the splits (220 Hz, 2200 Hz) but near enough to
  # both that the shelves still lift it: Mid from 0 to -6 dB lowers it by 5.25 dB.
  ["wUj 3-Band EQ/VST3"]="level|Mid|0.0|-6.0|-5.25"
  # -16..+16 dB, linear over 0..1.
  ["wUj 3-Band EQ/VST2"]="level|Mid|0.5|0.3125|-5.25"
  # The generator's 1 kHz tone and its copy 109.09 samples later (Cutoff 440 Hz, Plus): Mix
  # from 0 (the dry tone) to 1 lifts it by |1 + e^(-j 2pi 1000/440)| = 1.3097, 2.34 dB. 0..1,
  # linear, in both formats.
  ["wUj Comb Filter/VST3"]="level|Mix|0.0|1.0|2.34"
  ["wUj Comb Filter/VST2"]="level|Mix|0.0|1.0|2.34"
  # All-pass sections only: Amount from 0 to 32 sections delays the generator's 1 kHz tone but
  # keeps its level (flat magnitude, tests/products/RavelonDsp_test.cpp): no change. 0..32
  # sections, linear over 0..1.
  ["Ravelon/VST3"]="level|Amount|0|32|0.0"
  ["Ravelon/VST2"]="level|Amount|0.0|1.0|0.0"
  # While the tape plays at full speed the tone passes whole, six samples late, whatever the
  # motor's curve (tests/host/TapeStopHost_test.cpp): no change. "Play" off would silence it,
  # a change the check cannot measure. 0.25..4, linear over 0..1 as a VST2.
  ["wUj Tape Stop/VST3"]="level|Curve|1.0|4.0|0.0"
  ["wUj Tape Stop/VST2"]="level|Curve|0.2|1.0|0.0"
  # Five bands with empty lanes sum back to the input; the Post FX lane's Gain, linear
  # amplitude, from its default 1 to 0.501187 takes the tone down by 6 dB.
  ["Gondra/VST3"]="level|Post FX > Gain|1.0|0.501187|-6.0"
  # 0..3.162 as ln(gain + 0.05) spread over 0..1; VST2 names leave out the lane ("Gain").
  ["Gondra/VST2"]="level|#40|0.731379|0.576559|-6.0"
  # The small modular host: four empty lanes in sequence pass the input; lane 1's Gain, the
  # same linear amplitude as the multiband host's lanes, from 1 to 0.501187 takes 6 dB off.
  ["Varnick/VST3"]="level|Lane 1 > Gain|1.0|0.501187|-6.0"
  ["Varnick/VST2"]="level|#1|0.731379|0.576559|-6.0"
  # The flagship's output trim, -12..0 dB (linear in dB over 0..1 as a VST2), heard through
  # its inner chain with both Glisk knobs at 0 (flat).
  ["Vandrel/VST3"]="level|Trim|0.0|-6.0|-6.0"
  ["Vandrel/VST2"]="level|Trim|1.0|0.5|-6.0"
)

# Further checks with the generator at another frequency, run like the first (saved, reloaded,
# reloaded from the product's own state): "Hz|level|parameter|A|B|dB".
declare -A tone_test=(
  # Mid Glisk 0 -> 1 lifts the inner chain's 3 kHz bell by 6 dB: the configuration's modules
  # are inserted and running, and rebuilt with the state on reload.
  ["Vandrel/VST3"]="3000|level|Mid Glisk|0.0|1.0|6.0"
  ["Vandrel/VST2"]="3000|level|Mid Glisk|0.0|1.0|6.0"
)

# Products that host modules, checked with a module chain too: "state|dB". The build writes the
# state (tools/hostcheckstates, into build/release/host-check-states/, as <state>.vst3 or
# <state>.vst2 in the form the host keeps); it takes the place of the product's own in a saved
# session of the fresh product. Reloaded in a new process the level moves by dB; saved and
# reloaded again the level stays, and the product's state the host saves is the same, byte for
# byte (the chain intact).
declare -A chain_test=(
  # Lane 1: a gain module at -6 dB; lane 2: the limiter, whose threshold the tone stays below.
  ["Varnick/VST3"]="Varnick-gain-limiter|-6.0"
  ["Varnick/VST2"]="Varnick-gain-limiter|-6.0"
)

# Parameters a product keeps in ascending order, each held apart from its neighbours, lowest
# first and "|" between names (the same names in both formats). The sweep that sets every
# parameter to two values moves them together, neighbours first, so that none is set beyond
# one (which the product would clamp, as it should).
declare -A ordered_params=(
  # The four splits of the five bands: a split moved past an active neighbour stops just
  # short of it. As a VST3 the host steps through them linearly in Hz, where an eighth of
  # the range from Split 1 (169 Hz) lies far above Split 2 (488 Hz).
  ["Gondra"]="Split 1 Frequency|Split 2 Frequency|Split 3 Frequency|Split 4 Frequency"
)

# Products whose latency changes while they play (the gate's Look-ahead): checked also by
# switching it during playback with no editor open (scripts/host-check.lua, "latency").
latency_test=("wUj Gate")

vst3_dir="$HOME/.vst3"
vst2_dir="$HOME/.vst"

# --- Ardour ------------------------------------------------------------------------

# Debian 12 ships ardour7-lua; a later release may bring a newer major version.
find_lua_host() {
  local name
  name=$(compgen -c | grep -E '^ardour[0-9]+-lua$' | sort -uV | tail -n 1 || true)
  [ -n "$name" ] && command -v "$name"
  return 0
}

lua_host=$(find_lua_host)
if [ -z "$lua_host" ]; then
  echo "host-check: installing Debian's ardour package"
  # shellcheck source=scripts/apt-get-waiting.sh
  source scripts/apt-get-waiting.sh
  apt_get update -q >/dev/null
  apt_get install -y -q --no-install-recommends ardour >/dev/null
  hash -r
  lua_host=$(find_lua_host)
fi
if [ -z "$lua_host" ]; then
  echo "host-check: Ardour's Lua host (ardourN-lua) is not available" >&2
  exit 2
fi

# Ardour's plug-in scanners are helper programs beside its libraries, not on PATH.
find_helper() {
  local name=$1 found
  found=$(dpkg -L ardour 2>/dev/null | grep -E "/$name\$" | head -n 1 || true)
  if [ -z "$found" ]; then
    found=$(compgen -G "/usr/lib/ardour*/$name" | sort -V | tail -n 1 || true)
  fi
  [ -n "$found" ] && [ -x "$found" ] && echo "$found"
  return 0
}
vst3_scanner=$(find_helper ardour-vst3-scanner)
vst2_scanner=$(find_helper ardour-vst-scanner)
if [ -z "$vst3_scanner" ]; then
  echo "host-check: Ardour's VST3 scanner (ardour-vst3-scanner) was not found" >&2
  exit 2
fi
ardour_libs=$(dirname "$vst3_scanner")

# --- Products ----------------------------------------------------------------------

# The products install.sh installs; without a build, the Corvid loaders found in the
# plug-in folders (each names the engine it loads).
if [ ${#products[@]} -eq 0 ]; then
  if [ -f build/release/installed-products.txt ]; then
    while IFS= read -r p; do
      [ -n "$p" ] && products+=("$p")
    done < build/release/installed-products.txt
  else
    declare -A seen=()
    for f in "$vst3_dir"/*.vst3/Contents/x86_64-linux/*.so "$vst2_dir"/*.so; do
      if [ ! -f "$f" ] || ! grep -aq CorvidCore "$f"; then continue; fi
      p=$(basename "$f" .so)
      [ -n "${seen[$p]:-}" ] || { seen[$p]=1; products+=("$p"); }
    done
  fi
fi
if [ ${#products[@]} -eq 0 ]; then
  echo "host-check: no installed products found; run scripts/install.sh first" >&2
  exit 2
fi

# --- Checking ----------------------------------------------------------------------

work=$(mktemp -d "${TMPDIR:-/tmp}/corvid-host-check.XXXXXX")
# Ardour's configuration and plug-in cache for this run only; LXVST_PATH is honoured
# by a fresh configuration and points Ardour at the folder install.sh fills (Ardour's
# own default Linux VST folders do not include ~/.vst).
export XDG_CONFIG_HOME="$work/ardour-config" XDG_CACHE_HOME="$work/ardour-cache"
export LXVST_PATH="$vst2_dir"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
# Our lag probe, where Ardour looks for the user's own Lua DSP scripts.
lua_major=$(basename "$lua_host" | sed -E 's/^ardour([0-9]+)-lua$/\1/')
mkdir -p "$XDG_CONFIG_HOME/ardour$lua_major/scripts"
cp scripts/host-check-probe.lua "$XDG_CONFIG_HOME/ardour$lua_major/scripts/"

failures=0

report() { # status product format reason
  printf '%-4s  %-24s %-4s  %s\n' "$1" "$2" "$3" "$4"
  [ "$1" = PASS ] || failures=$((failures + 1))
  # The parameters the host listed: index, name, value and range.
  local log="$work/$2/$3/create.log"
  if [ $verbose -eq 1 ] && [ -f "$log" ]; then
    sed -n 's/^@PARAM \([0-9]*\) \([^ ]*\) \([^ ]*\) \([^ ]*\) \(.*\)/      #\1 \5 = \4 (\2..\3)/p' "$log"
  fi
}

# Why a process ended without a result, from its exit status and log.
explain_exit() { # status log
  local rc=$1 log=$2 last
  last=$(grep -E '^\[(ERROR|FATAL|WARNING)\]|^Error' "$log" | grep -v 'Reasonable Synth' | tail -n 1 || true)
  case $rc in
    124) echo "timed out${last:+; last message: $last}" ;;
    13[0-9]|14[0-9]) echo "crashed (signal $((rc - 128)))${last:+; last message: $last}" ;;
    *) echo "exited with status $rc without a result${last:+; last message: $last}" ;;
  esac
}

scan() { # scanner plugin-path log
  local rc=0
  LD_LIBRARY_PATH="$ardour_libs${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
    timeout 120 "$1" -f -v "$2" >"$3" 2>&1 || rc=$?
  if [ $rc -ne 0 ] || ! grep -q 'Found Plugin' "$3"; then
    local last status=""
    last=$(grep -v '^\s*$' "$3" | tail -n 1 || true)
    [ $rc -eq 0 ] || status=" (status $rc)"
    echo "Ardour's scanner$status rejected it: ${last:-no output}"
    return 1
  fi
}

# Runs one phase in its own Ardour process; prints the result line's reason and
# returns 0 when it passed.
run_phase() { # log, then HC_* variables in the environment
  local log=$1 rc=0 result
  timeout 300 "$lua_host" "$PWD/scripts/host-check.lua" >"$log" 2>&1 || rc=$?
  result=$(grep '^@RESULT ' "$log" | tail -n 1 || true)
  if [ -z "$result" ]; then
    explain_exit "$rc" "$log"
    return 1
  fi
  result=${result#@RESULT }
  echo "${result#* }"
  [ "${result%% *}" = PASS ]
}

# One effect check in a fresh session: create, then reload as saved and from the product's own
# state. Reports the outcome; returns non-zero when it failed.
run_checks() { # product format dir row sine-Hz (empty: the script's default)
  local product=$1 format=$2 dir=$3 row=$4 hz=$5 reason saved at=""
  mkdir -p "$dir"
  [ -z "$hz" ] || at=" at $hz Hz"
  local kind param value_a value_b expect_a expect_b
  IFS='|' read -r kind param value_a value_b expect_a expect_b <<<"$row"
  export HC_SESSION_NAME=check HC_FORMAT="$format" HC_PLUGIN_PATH="$path" HC_PRODUCT="$product"
  export HC_KIND="$kind" HC_PARAM="$param" HC_VALUE_A="$value_a" HC_VALUE_B="$value_b"
  export HC_EXPECT_A="$expect_a" HC_EXPECT_B="$expect_b"
  unset HC_SAVED_MEASURE HC_STATE_ONLY HC_SINE_HZ
  [ -z "$hz" ] || export HC_SINE_HZ="$hz"

  local created
  if ! created=$(HC_MODE=create HC_SESSION_DIR="$dir/session" run_phase "$dir/create.log"); then
    report FAIL "$product" "$format" "$created$at"
    return 1
  fi
  saved=$(grep '^@SAVED ' "$dir/create.log" | tail -n 1)
  export HC_SAVED_MEASURE="${saved##* }"

  # Reloaded as saved, then with the host's copy of the values removed so that only
  # the product's own state can restore them.
  cp -r "$dir/session" "$dir/session-state-only"
  if ! reason=$(HC_MODE=reload HC_SESSION_DIR="$dir/session" run_phase "$dir/reload.log"); then
    report FAIL "$product" "$format" "reload$at: $reason"
    return 1
  fi
  if ! reason=$(HC_MODE=reload HC_STATE_ONLY=1 HC_SESSION_DIR="$dir/session-state-only" \
      run_phase "$dir/reload-state-only.log"); then
    report FAIL "$product" "$format" "reload$at from the product's own state: $reason"
    return 1
  fi
  report PASS "$product" "$format" "$created$at; $param survived reload, also from the product's own state"
}

# The module-chain check of a product (its chain_test row) in a fresh session: the effect
# row's parameter left at its first value, the build's chain state written in, then reloaded
# twice. Reports the outcome; returns non-zero when it failed.
run_chain() { # product format dir effect-row chain-row
  local product=$1 format=$2 dir=$3 row=$4 chain=$5 reason fresh state expect kind param value_a file
  IFS='|' read -r state expect <<<"$chain"
  IFS='|' read -r kind param value_a _ <<<"$row"
  file="build/release/host-check-states/$state.$(tr '[:upper:]' '[:lower:]' <<<"$format")"
  if [ ! -f "$file" ]; then
    report FAIL "$product" "$format" "chain: $file is missing (build the release tree)"
    return 1
  fi
  mkdir -p "$dir"
  export HC_SESSION_NAME=check HC_FORMAT="$format" HC_PLUGIN_PATH="$path" HC_PRODUCT="$product"
  export HC_KIND=level HC_PARAM="$param" HC_VALUE_A="$value_a" HC_VALUE_B="$value_a" HC_EXPECT_A=0.0
  unset HC_EXPECT_B HC_SAVED_MEASURE HC_STATE_ONLY HC_SINE_HZ
  if ! reason=$(HC_MODE=create HC_SESSION_DIR="$dir/session" run_phase "$dir/create.log"); then
    report FAIL "$product" "$format" "chain, fresh session: $reason"
    return 1
  fi
  fresh=$(grep '^@SAVED ' "$dir/create.log" | tail -n 1)
  fresh=${fresh##* }
  if ! reason=$(HC_MODE=chain HC_EXPECT_A="$expect" HC_FRESH_LEVEL="$fresh" HC_CHUNK_OUT="$dir/saved-1" \
      HC_CHAIN_STATE="$(base64 -w 0 "$file")" HC_SESSION_DIR="$dir/session" run_phase "$dir/chain-1.log"); then
    report FAIL "$product" "$format" "chain: $reason"
    return 1
  fi
  if ! reason=$(HC_MODE=chain HC_EXPECT_A="$expect" HC_FRESH_LEVEL="$fresh" HC_CHUNK_OUT="$dir/saved-2" \
      HC_SESSION_DIR="$dir/session" run_phase "$dir/chain-2.log"); then
    report FAIL "$product" "$format" "chain, saved and reloaded again: $reason"
    return 1
  fi
  if ! cmp -s "$dir/saved-1" "$dir/saved-2"; then
    report FAIL "$product" "$format" "chain: the product's saved state changed from one save to the next"
    return 1
  fi
  report PASS "$product" "$format" "chain $state: $reason, after two reloads; its saved state the same each time"
}

check() { # product format
  local product=$1 format=$2 dir path scanner row reason saved level
  dir="$work/$product/$format"
  mkdir -p "$dir"
  if [ "$format" = VST3 ]; then
    path="$vst3_dir/$product.vst3"
    scanner=$vst3_scanner
    [ -d "$path" ] || { report FAIL "$product" "$format" "not installed at $path"; return; }
  else
    path="$vst2_dir/$product.so"
    scanner=$vst2_scanner
    [ -f "$path" ] || { report FAIL "$product" "$format" "not installed at $path"; return; }
    if [ -z "$scanner" ]; then
      report SKIP "$product" "$format" "this Ardour has no Linux VST support; VST2 not checked"
      return
    fi
  fi
  row=${effect_test[$product/$format]:-}
  if [ -z "$row" ]; then
    report FAIL "$product" "$format" "no $format effect test for this product in scripts/host-check.sh"
    return
  fi

  if ! reason=$(scan "$scanner" "$path" "$dir/scan.log"); then
    report FAIL "$product" "$format" "$reason"
    return
  fi

  export HC_ORDERED="${ordered_params[$product]:-}"
  run_checks "$product" "$format" "$dir" "$row" "" || return
  local tone=${tone_test[$product/$format]:-}
  if [ -n "$tone" ]; then
    run_checks "$product" "$format" "$dir/tone" "${tone#*|}" "${tone%%|*}" || return
  fi

  local chain=${chain_test[$product/$format]:-}
  if [ -n "$chain" ]; then
    run_chain "$product" "$format" "$dir/chain" "$row" "$chain" || return
  fi

  local p
  for p in "${latency_test[@]}"; do
    [ "$p" = "$product" ] || continue
    if reason=$(HC_MODE=latency HC_SESSION_NAME=latency HC_SESSION_DIR="$dir/latency" \
        run_phase "$dir/latency.log"); then
      report PASS "$product" "$format" "latency: $reason"
    else
      report FAIL "$product" "$format" "latency: $reason"
    fi
  done
}

echo "Ardour: $("$lua_host" --version 2>/dev/null | head -n 1 || echo "$lua_host")"
# A failed check is counted by `report`; the next ones still run.
for product in "${products[@]}"; do
  check "$product" VST3 || :
  check "$product" VST2 || :
done

if [ $failures -eq 0 ] && [ $keep -eq 0 ]; then
  rm -rf "$work"
else
  echo "Logs and sessions: $work"
fi
[ $failures -eq 0 ]
