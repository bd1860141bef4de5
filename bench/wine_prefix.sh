# Sourced by the Wine benchmarks: a fresh prefix in a work directory of its own, with
# one wineserver kept up for the whole run so that no measurement pays for starting it.
# Needs $root and a name for the work directory in $1; sets $wine, $wineserver, $work and
# $prefix, and removes the work directory on exit.
wine=${PELLSWEEP_WINE:-/usr/lib/wine/wine64}
wineserver=${PELLSWEEP_WINESERVER:-/usr/lib/wine/wineserver}
work=$(mktemp -d "${TMPDIR:-/tmp}/pellsweep-$1.XXXXXX")
prefix=$work/prefix
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
finish() {
    "$wineserver" -k 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT

bash "$root/tests/wine/make_base_prefix.sh" "$prefix" >/dev/null
"$wineserver" -p
"$wine" cmd /c exit >/dev/null 2>&1
