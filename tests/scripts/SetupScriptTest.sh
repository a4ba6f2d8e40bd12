#!/usr/bin/env bash
# Runs scripts/setup.sh against stand-ins for dpkg-query, apt-cache, apt-get
# and sudo that keep the package state in files, so that no package is
# touched and no network is needed.
#   absent  packages not installed (everything else is)
#   stale   packages the current lists do not hold (apt-get update clears it)
#   gone    packages no list holds, before or after an update
#   broken  packages whose install fails
#   calls   the apt-get calls made
set -uo pipefail
SETUP=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bin=$work/bin
state=$work/state
mkdir -p "$bin" "$state"

cat >"$bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
p=${!#}
grep -qxF "$p" "$QV_STUB_STATE/absent" && exit 1
printf 'install ok installed'
STUB
cat >"$bin/apt-cache" <<'STUB'
#!/usr/bin/env bash
p=$2
echo "$p:"
if grep -qxF "$p" "$QV_STUB_STATE/stale" "$QV_STUB_STATE/gone"; then
  echo "  Installed: (none)"; echo "  Candidate: (none)"
else
  echo "  Installed: (none)"; echo "  Candidate: 1.0-1"
fi
STUB
cat >"$bin/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "apt-get $*" >>"$QV_STUB_STATE/calls"
case $1 in
  update) : >"$QV_STUB_STATE/stale" ;;
  install)
    shift
    pkgs=()
    for a in "$@"; do case $a in -*) ;; *) pkgs+=("$a") ;; esac; done
    for p in "${pkgs[@]}"; do
      if grep -qxF "$p" "$QV_STUB_STATE/broken"; then echo "E: Unable to fetch $p" >&2; exit 100; fi
    done
    for p in "${pkgs[@]}"; do
      grep -vxF "$p" "$QV_STUB_STATE/absent" >"$QV_STUB_STATE/absent.new"
      mv "$QV_STUB_STATE/absent.new" "$QV_STUB_STATE/absent"
    done ;;
esac
STUB
printf '#!/usr/bin/env bash\nexec "$@"\n' >"$bin/sudo"
chmod +x "$bin"/*

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# reset <absent> <stale> <gone> <broken>: each a space-separated list
reset() {
  local i=0
  for f in absent stale gone broken; do
    i=$((i + 1))
    tr ' ' '\n' <<<"${!i}" | sed '/^$/d' >"$state/$f"
  done
  : >"$state/calls"
}

# run: runs the script, leaving its output in $out and its status in $rc
run() {
  out=$(PATH="$bin:$PATH" QV_STUB_STATE="$state" bash "$SETUP" 2>&1)
  rc=$?
}

# Everything present: nothing printed, apt-get never called.
reset "" "" "" ""
run
[ $rc -eq 0 ] || fail "all present: status $rc"
[ -z "$out" ] || fail "all present: printed: $out"
[ -s "$state/calls" ] && fail "all present: called $(cat "$state/calls")"

# One package missing: installed without refreshing the lists; the second
# run installs nothing and prints nothing.
reset "libmagickcore-6.q16-6-extra" "" "" ""
run
[ $rc -eq 0 ] || fail "one missing: status $rc: $out"
[ "$out" = "setup: installing libmagickcore-6.q16-6-extra" ] || fail "one missing: printed: $out"
grep -q "^apt-get install .*libmagickcore-6.q16-6-extra" "$state/calls" || fail "one missing: not installed"
grep -q "^apt-get update" "$state/calls" && fail "one missing: lists refreshed needlessly"
[ -s "$state/absent" ] && fail "one missing: still absent: $(cat "$state/absent")"
: >"$state/calls"
run
[ $rc -eq 0 ] || fail "second run: status $rc"
[ -z "$out" ] || fail "second run: printed: $out"
[ -s "$state/calls" ] && fail "second run: called $(cat "$state/calls")"

# Lists missing or too old to hold a missing package: refreshed before the install.
reset "xz-utils imagemagick" "imagemagick" "" ""
run
[ $rc -eq 0 ] || fail "old lists: status $rc: $out"
[ "$(sed -n 1p "$state/calls")" = "apt-get update -qq" ] || fail "old lists: first call: $(sed -n 1p "$state/calls")"
grep -q "^apt-get install .*imagemagick" "$state/calls" || fail "old lists: not installed"
[ -s "$state/absent" ] && fail "old lists: still absent: $(cat "$state/absent")"

# A package no list holds: named, nothing installed.
reset "xz-utils assimp-utils" "" "assimp-utils" ""
run
[ $rc -ne 0 ] || fail "unknown package: status 0"
grep -q "setup: no Debian package assimp-utils" <<<"$out" || fail "unknown package not named: $out"
grep -q "^apt-get install" "$state/calls" && fail "unknown package: installed anyway"

# An install that fails names the package that failed and fails the run.
reset "xz-utils clang" "" "" "clang"
run
[ $rc -ne 0 ] || fail "broken install: status 0"
grep -q "setup: could not install clang" <<<"$out" || fail "broken install not named: $out"
grep -q "could not install xz-utils" <<<"$out" && fail "broken install: blamed xz-utils"
grep -qxF xz-utils "$state/absent" && fail "broken install: xz-utils left out"

[ $failures -eq 0 ] || exit 1
echo "setup script: all cases pass"
