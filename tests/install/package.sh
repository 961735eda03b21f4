#!/bin/sh
# The Debian package, as `make package` builds it:
#   package.sh build BUILD OUT       CPack's .deb into OUT (a fixture for the two below)
#   package.sh lintian OUT           Debian's own checker finds no error or warning
#   package.sh contents OUT DEST     the files of the install tree, and a Depends line
#                                    naming the package of every library the programs load
set -eu
fail() { echo "FAIL: $*"; exit 1; }
mode=$1
case $mode in
build)
    rm -rf "$3"
    cpack --config "$2/CPackConfig.cmake" -B "$3" >"$3.log" 2>&1 || { cat "$3.log"; fail "cpack"; }
    rm -f "$3.log"
    ls "$3"/tessara_*.deb
    ;;
lintian)
    deb=$(ls "$2"/tessara_*.deb)
    command -v lintian >/dev/null 2>&1 || fail "lintian is not installed (scripts/setup installs it)"
    # Information tags are listed; an error or a warning fails.
    status=0
    report=$(lintian --display-info --fail-on error,warning "$deb" 2>&1) || status=$?
    printf '%s\n' "$report" | grep -v 'running with root privileges' || true
    [ "$status" -eq 0 ] || fail "lintian"
    echo "lintian: no errors or warnings"
    ;;
contents)
    deb=$(ls "$2"/tessara_*.deb)
    dest=$3
    packaged=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | LC_ALL=C sort)
    installed=$(cd "$dest" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
    [ "$packaged" = "$installed" ] || fail "the package holds other files than cmake --install:
packaged:
$packaged
installed:
$installed"
    depends=$(dpkg-deb --field "$deb" Depends)
    unpacked=$(mktemp -d)
    trap 'rm -rf "$unpacked"' EXIT
    dpkg-deb -x "$deb" "$unpacked"
    # One search of dpkg's lists for every library at once: a search per
    # library reads them all each time.
    libraries=$(for program in tess tessara; do
        objdump -p "$unpacked/usr/bin/$program" | awk '$1 == "NEEDED" { print $2 }'
    done | LC_ALL=C sort -u)
    patterns=$(for library in $libraries; do printf '*/%s ' "$library"; done)
    # shellcheck disable=SC2086
    shipped=$(dpkg -S $patterns 2>/dev/null) || true
    for library in $libraries; do
        # The packages that ship the library under that name.
        owners=$(printf '%s\n' "$shipped" | awk -v lib="$library" -F': ' '
            { n = split($2, path, "/"); if (path[n] == lib) { split($1, pkgs, ", "); for (i in pkgs) print pkgs[i] } }' |
            cut -d: -f1 | sort -u)
        [ -n "$owners" ] || fail "a program needs $library, which no installed package ships"
        found=""
        for owner in $owners; do
            case ", $depends," in *", $owner "* | *", $owner,"*) found=$owner ;; esac
        done
        [ -n "$found" ] || fail "a program needs $library from $owners, which Depends ($depends) lacks"
    done
    echo "contents match the install tree; Depends: $depends"
    ;;
*) fail "unknown mode $mode" ;;
esac
