#!/bin/sh
# The menu entry, the AppStream metadata and the icons of the installed tree
# (install_tree.sh) as the desktop's own validators and tools see them.
set -eu
dest=$1
app=dev.tessara.Tessara
share=$dest/usr/share
entry=$share/applications/$app.desktop
fail() { echo "FAIL: $*"; exit 1; }
for tool in desktop-file-validate appstreamcli; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed (scripts/setup installs it)"
done

# Errors and warnings fail; hints (such as another category Security could
# be paired with) are shown.
report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $report"
case "$report" in *error:* | *warning:*) fail "desktop-file-validate: $report" ;; esac
[ -z "$report" ] || echo "$report"

# validate-tree also finds the menu entry the metadata launches.
appstreamcli validate --no-net "$share/metainfo/$app.metainfo.xml" || fail "appstreamcli validate"
appstreamcli validate-tree --no-net "$dest" || fail "appstreamcli validate-tree"

# The entry starts an installed program and names an icon the theme has at
# every size, each PNG as large as its folder says.
program=$(sed -n 's/^Exec=//p' "$entry")
[ -x "$dest/usr/bin/$program" ] || fail "Exec=$program is not an installed program"
icon=$(sed -n 's/^Icon=//p' "$entry")
[ -f "$share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon $icon.svg"
for size in 16 24 32 48 64 128 256; do
    png=$share/icons/hicolor/${size}x${size}/apps/$icon.png
    [ -f "$png" ] || fail "no $png"
    # Width and height are the big-endian numbers at bytes 16 and 20.
    dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{ print $1*16777216 + $2*65536 + $3*256 + $4 "x" $5*16777216 + $6*65536 + $7*256 + $8 }')
    [ "$dims" = "${size}x${size}" ] || fail "$png is $dims"
done
echo "menu entry, metadata and icons: ok"
