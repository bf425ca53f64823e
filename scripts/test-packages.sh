#!/usr/bin/env bash
# Installs modemvoice's .deb files with apt-get, as a user of a Debian 12 system would, and checks
# that what they hold works: the command on a modem recording, C programs built through
# pkg-config against the library and the engine, the Python module on a modem recording, the
# manual page and the bash completion. Removes the packages again at the end unless --keep.
#   scripts/test-packages.sh [--keep] DEB... | DIR
# Needs root (or sudo) and the Debian archive; meant for a fresh system or CI. A second run on
# the same machine waits for the first (one lock), since both install into the system.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

keep=0
if [ "${1:-}" = "--keep" ]; then keep=1; shift; fi
debs=()
for arg in "$@"; do
  if [ -d "$arg" ]; then
    for f in "$arg"/*.deb; do [ -e "$f" ] && debs+=("$(realpath "$f")"); done
  else
    debs+=("$(realpath "$arg")")
  fi
done
if [ ${#debs[@]} -eq 0 ]; then
  echo "usage: scripts/test-packages.sh [--keep] DEB... | DIR" >&2
  exit 2
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
apt_get() {
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 -y -q \
    --no-install-recommends "$@"
}

exec 9>/tmp/modemvoice-test-packages.lock
flock 9

names=()
for deb in "${debs[@]}"; do names+=("$(dpkg-deb -f "$deb" Package)"); done
has() { local n; for n in "${names[@]}"; do [ "$n" = "$1" ] && return 0; done; return 1; }
echo "== packages: ${names[*]}"

work=$(mktemp -d)
cleanup() {
  rm -rf "$work"
  if [ "$keep" -eq 0 ]; then
    apt_get purge "${names[@]}" >/dev/null 2>&1 || true
  fi
}
trap cleanup EXIT

fail() { echo "test-packages: $*" >&2; exit 1; }

# 1. The packages alone, with what they depend on from the archive.
if [ -z "$(ls -A /var/lib/apt/lists 2>/dev/null | grep -v -e '^lock$' -e '^partial$')" ]; then
  $sudo apt-get update -q
fi
apt_get install "${debs[@]}"

# 2. The command on a modem recording (the demo writes one for each modem), both ways.
has modemvoice || fail "no modemvoice package among the .deb files"
cd "$work"
modemvoice --version
modemvoice demo demo >/dev/null
modemvoice info demo/usr-gsm.rmd | grep -q '"US Robotics"' || fail "info does not name the modem"
modemvoice convert demo/usr-gsm.rmd message.wav
head -c 12 message.wav | grep -q 'WAVE' || fail "the command's WAV output is not a WAV file"
modemvoice convert message.wav greeting.rmd --modem zyxel2864
modemvoice info --json greeting.rmd | grep -Eq '"modem": *"ZyXEL 2864"' \
  || fail "the greeting is not a ZyXEL 2864 recording"
# Through libsndfile: the recording archived as FLAC, and a greeting made from that.
modemvoice convert demo/usr-gsm.rmd message.flac
head -c 4 message.flac | grep -q 'fLaC' || fail "the command's FLAC output is not a FLAC file"
modemvoice convert message.flac greeting-flac.rmd --modem usr
modemvoice info --json greeting-flac.rmd | grep -Eq '"modem": *"US Robotics"' \
  || fail "the greeting made from FLAC is not a US Robotics recording"
echo "command: ok"

# 3. C programs through pkg-config, as a developer builds them.
has libmodemvoice-dev || fail "no libmodemvoice-dev package among the .deb files"
apt_get install gcc libc6-dev pkg-config >/dev/null
cc "$here/tests/consumer/consumer.c" $(pkg-config --cflags --libs modemvoice) -o consumer
./consumer
if has libmodemvoice-engine1; then
  cc "$here/tests/consumer/engine_consumer.c" $(pkg-config --cflags --libs modemvoice-engine) \
    -lm -o engine_consumer
  ./engine_consumer
fi

# 4. The Python module on the same recording, in Debian's interpreter, for which the package is
# made (a PATH may put another python3 first, one that does not look in /usr/lib/python3).
if has python3-modemvoice; then
  /usr/bin/python3 -c "
import modemvoice
data, rate = modemvoice.read('demo/usr-gsm.rmd')
assert rate == 8000 and data.ndim == 1 and len(data) > 20000, (rate, data.shape)
info = modemvoice.info('demo/usr-gsm.rmd')
assert info.format == 'rmd' and info.modem == 'US Robotics' and info.rate == 8000, dict(info)
print('python: ok', len(data), 'frames at', rate, 'Hz')
"
fi

# 5. The manual page and the bash completion of the command's package.
apt_get install man-db bash-completion >/dev/null
MANPAGER=cat MANWIDTH=80 man modemvoice >man.txt 2>man.err || fail "man modemvoice: $(cat man.err)"
grep -q 'modemvoice convert' man.txt || fail "man modemvoice does not show the convert command"
echo "man modemvoice: ok"
words=$(bash -c '
  source /usr/share/bash-completion/bash_completion
  _completion_loader modemvoice
  registered=$(complete -p modemvoice) || exit 1
  function=$(sed -n "s/.*-F \([^ ]*\) .*/\1/p" <<<"$registered")
  COMP_WORDS=(modemvoice ""); COMP_CWORD=1; COMP_LINE="modemvoice "; COMP_POINT=${#COMP_LINE}
  "$function" modemvoice "" modemvoice
  printf "%s\n" "${COMPREPLY[@]}"') || fail "bash has no completion for modemvoice"
for word in convert info demo; do
  grep -qx "$word" <<<"$words" || fail "modemvoice <TAB> does not offer $word (it offers: $words)"
done
echo "bash completion: ok ($(echo $words))"
echo "== the packages work"
