#!/bin/sh
# A till's walk through the installed packages, from their installed files
# only (the programs on the PATH, the examples in /usr/share/doc), on a
# virtual keyboard of its own in FOLDER: compile an example keytable,
# download it, read it back and compare; qdv doctor finds the libraries in
# /usr/lib/qdv; qdv's bash completion offers its commands; the example POS
# program, compiled with qdv-dev's pkg-config flags, receives a scanned
# barcode; the Python package finds the libraries; kdl compiles and
# downloads by itself (Autoload) without a display. check-installed.sh runs
# it as the till's operator inside the root the packages were installed
# into; it runs as well on a real till. Each step of a package runs when
# that package is installed: qdv's always, qdv-dev's, python3-qdv's and
# kdl's when they are.
#
#   sh till-walk.sh FOLDER        (an empty folder of the user's, left filled)
#
# With qdv-dev it needs gcc, libc6-dev and pkg-config for the POS program. Exit
# status 0 when every step passed; each failure is named.
set -u

folder=$(cd "${1:?usage: till-walk.sh FOLDER}" && pwd) || exit 1
failures=0
fail() {
  echo "till-walk: FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "till-walk: ok: $*"; }
installed() { dpkg-query -W -f '${Status}' "$1" 2>/dev/null | grep -q ' installed$'; }
events=""
trap '[ -z "$events" ] || kill "$events" 2>/dev/null' EXIT

export QDV_CONFIG="$folder/qdv.ini" QDV_TIME_SCALE=0.01 XDG_RUNTIME_DIR="$folder/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
keyboard() {  # keyboard NAME: the settings of a virtual keyboard of its own
  printf '[hardware]\nbackend=virtual\n[vkbd]\nstate=%s\n' "$folder/$1.state" > "$QDV_CONFIG"
}
# Waits up to 60 s (only a broken package waits that long) for a line `$2`
# in the file `$1` that the example program writes; not at all once it has
# ended.
wait_for_line() {
  tries=0
  while ! grep -qx "$2" "$1" 2>/dev/null; do
    tries=$((tries + 1))
    { [ "$tries" -gt 600 ] || ! kill -0 "$events" 2>/dev/null; } && return 1
    sleep 0.1
  done
}

keyboard transfer
cd "$folder" || exit 1
if qdv compile /usr/share/doc/qdv/examples/pos_vb22.qdf -o pos_vb22.qdv > out.txt 2>&1 \
  && qdv download pos_vb22.qdv >> out.txt 2>&1 \
  && qdv upload back.qdv >> out.txt 2>&1 \
  && cmp -s pos_vb22.qdv back.qdv; then
  pass "qdv compiles an example, downloads it and reads it back equal"
else
  fail "qdv could not compile, download and read back an example:"
  cat out.txt >&2
fi
# (A window program not installed is a note of doctor's, not a fault.)
if qdv doctor > doctor.txt 2>&1 && ! grep -q '^FAIL' doctor.txt \
  && grep -q "^ok    QDVFUNC.DLL .*  /usr/lib/qdv/libqdvfunc.so$" doctor.txt \
  && grep -q "^ok    qdvc32.dll .*  /usr/lib/qdv/libqdvc32.so$" doctor.txt; then
  pass "qdv doctor finds every library in /usr/lib/qdv"
else
  fail "qdv doctor:"
  cat doctor.txt >&2
fi

# The completion as bash-completion loads it: by the command's name.
if bash -c '. /usr/share/bash-completion/completions/qdv
  COMP_WORDS=(qdv dow); COMP_CWORD=1; _qdv
  [ "$(complete -p qdv)" = "complete -F _qdv qdv" ] && [ "${COMPREPLY[*]}" = download ]'; then
  pass "qdv's bash completion completes its commands"
else
  fail "qdv's bash completion from /usr/share/bash-completion/completions/qdv"
fi

# The POS program as the POS developer's guide builds it.
if installed qdv-dev; then
keyboard kit
# shellcheck disable=SC2046 # the flags are lists of words
if cc $(pkg-config --cflags qdv) -o pos-events \
     /usr/share/doc/qdv-dev/examples/pos_events/pos_events.c $(pkg-config --libs qdv) \
     > kit.txt 2>&1; then
  (cd / && exec "$folder/pos-events") > events.txt 2>> kit.txt &
  events=$!
  if wait_for_line events.txt ready \
    && qdv-vkbd scan --pid "$events" 4006381333931 >> kit.txt 2>&1 \
    && wait_for_line events.txt "barcode 4006381333931"; then
    pass "a POS program built with pkg-config's flags for qdv receives a scanned barcode"
  else
    fail "the POS program received no barcode:"
    cat events.txt kit.txt >&2
  fi
  kill "$events" 2>/dev/null
  wait "$events" 2>/dev/null
  events=""
else
  fail "the POS program does not compile with pkg-config's flags for qdv:"
  cat kit.txt >&2
fi
fi

if installed python3-qdv; then
  if python3 -c '
import qdv, qdv._library as library
barcode = qdv.classify_barcode("4006381333931")
print(library._loaded[0], barcode.symbology)' > python.txt 2>&1 \
     && grep -qx "/usr/lib/qdv EAN-13" python.txt; then
    pass "the Python package finds the libraries in /usr/lib/qdv"
  else
    fail "the Python package:"
    cat python.txt >&2
  fi
fi

if installed kdl; then
  keyboard window
  mkdir window && cp /usr/share/doc/qdv/examples/pos_vb22.qdf window/
  printf '[KDL]\nAutoload=1\nFile=pos_vb22.qdf\nInterface=AT\n' > window/kdl.ini
  if (cd window && QT_QPA_PLATFORM=offscreen timeout 120 kdl) > kdl.txt 2>&1 \
    && qdv upload window-back.qdv >> kdl.txt 2>&1 \
    && cmp -s window/pos_vb22.qdv window-back.qdv; then
    pass "kdl compiles and downloads by itself without a display"
  else
    fail "kdl's automatic run:"
    cat kdl.txt >&2
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "till-walk: $failures step(s) failed" >&2
  exit 1
fi
echo "till-walk: every step passed"
