#!/usr/bin/env bash
# wine_prefix.sh: the Wine prefix the Windows tests run in. ctest makes it
# afresh before the first Windows test and removes it after the last (the
# fixture wine_prefix of tests/wine/CMakeLists.txt).
#
# Usage: tests/wine/wine_prefix.sh make DIR     a new 64-bit prefix in DIR
#                                               (WINEARCH=win64, which runs
#                                               32-bit and 64-bit programs
#                                               alike), its session started
#        tests/wine/wine_prefix.sh remove DIR   end its session, remove DIR
#
# make removes an earlier prefix in DIR first; either refuses a DIR that
# holds anything but a Wine prefix. The prefix is made with no display and
# with Mono and Gecko left out, so that nothing asks or downloads. Its
# graphics driver is Wine's null driver, so that a test can still make a
# window (and give its thread an active window) where no display is. The tests
# run in it with the settings of cmake/KzodbTesting.cmake (KZODB_WINE_ENV).
set -euo pipefail

help() { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; }
die() { echo "${0##*/}: error: $*" >&2; exit 1; }

case ${1:-} in -h|--help) help; exit 0 ;; esac
[ $# -eq 2 ] || die "usage: wine_prefix.sh make|remove DIR (see --help)"
action=$1
dir=$2

export WINEPREFIX=$dir WINEARCH=win64 WINEDEBUG=-all DISPLAY=
export WINEDLLOVERRIDES="odbc32=n;mscoree=;mshtml="

# drop: stops what runs in the prefix and removes it, if it is one.
drop() {
  [ -e "$dir" ] || return 0
  if [ -n "$(ls -A "$dir")" ] && [ ! -f "$dir/system.reg" ] && [ ! -f "$dir/wineboot.log" ]; then
    die "$dir is not a Wine prefix; not removing it"
  fi
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$dir"
}

case $action in
  make)
    for tool in wine wineboot wineserver; do
      command -v "$tool" >/dev/null || die "$tool not found (scripts/setup.sh installs Wine)"
    done
    drop
    mkdir -p "$dir"
    wineboot -i >"$dir/wineboot.log" 2>&1 ||
      { cat "$dir/wineboot.log" >&2; die "wineboot failed in $dir"; }
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f \
      >>"$dir/wineboot.log" 2>&1 ||
      { cat "$dir/wineboot.log" >&2; die "the null graphics driver was not set in $dir"; }
    wineserver -w
    # One session for the whole run: a wineserver that outlives each
    # test by a minute, and its system processes (services.exe,
    # winedevice.exe, ...) started here, apart from ctest. Started by
    # the first test, they would hold its output pipe open, and ctest
    # would wait for them to end after every test.
    wineserver -p60 </dev/null >/dev/null 2>&1
    wine cmd.exe /c exit </dev/null >>"$dir/wineboot.log" 2>&1 ||
      { cat "$dir/wineboot.log" >&2; die "the Wine session did not start in $dir"; }
    echo "Wine prefix $dir"
    ;;
  remove) drop ;;
  *) die "unknown action $action (make or remove)" ;;
esac
