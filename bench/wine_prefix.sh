# Sourced by the Wine benchmarks: a fresh prefix in a work directory of its own, with
# one wineserver kept up for the whole run so that no measurement pays for starting it.
# Needs $root and a name for the work directory in $1; sets $wine, $wineserver, $work and
# $prefix, and removes the work directory on exit. timed CMD... measures a command.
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

# The prefix's wineserver works from a directory named after the prefix's device and inode.
server_pid() {
    local want p
    want=$(printf 'server-%x-%x' $(stat -c '%d %i' "$prefix"))
    for p in $(pgrep wineserver); do
        case "$(readlink "/proc/$p/cwd")" in *"$want") echo "$p"; return ;; esac
    done
}
server=$(server_pid)
ticks_per_second=$(getconf CLK_TCK)
# timed CMD...: runs CMD on a quiet disk, its output dropped, and prints its wall time and
# the CPU time of it and its children plus that of the prefix's wineserver (steadier than
# wall time on a shared machine), in seconds.
timed() {
    local report=$work/time.txt before after real user system
    sync
    before=$(awk '{ print $14 + $15 }' "/proc/$server/stat")
    TIMEFORMAT='%R %U %S'
    { time "$@" >/dev/null 2>&1; } 2>"$report"
    after=$(awk '{ print $14 + $15 }' "/proc/$server/stat")
    read -r real user system <"$report"
    awk -v r="$real" -v u="$user" -v s="$system" -v a="$before" -v b="$after" -v hz="$ticks_per_second" \
        'BEGIN { printf "%.2f %.2f", r, u + s + (b - a) / hz }'
}
