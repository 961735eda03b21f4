#!/bin/sh
# cmake --install into a staging folder (prefix /usr), as the package and
# `make install` do: exactly the files a desktop and a shell look for, and
# programs that run from there. The later install tests read this tree.
set -eu
build=$1
dest=$2
version=$3

rm -rf "$dest"
DESTDIR=$dest cmake --install "$build" --prefix /usr >/dev/null

expected="usr/bin/tess
usr/bin/tessara
usr/share/applications/dev.tessara.Tessara.desktop
usr/share/bash-completion/completions/tess
usr/share/doc/tessara/changelog.gz
usr/share/doc/tessara/copyright
usr/share/icons/hicolor/128x128/apps/dev.tessara.Tessara.png
usr/share/icons/hicolor/16x16/apps/dev.tessara.Tessara.png
usr/share/icons/hicolor/24x24/apps/dev.tessara.Tessara.png
usr/share/icons/hicolor/256x256/apps/dev.tessara.Tessara.png
usr/share/icons/hicolor/32x32/apps/dev.tessara.Tessara.png
usr/share/icons/hicolor/48x48/apps/dev.tessara.Tessara.png
usr/share/icons/hicolor/64x64/apps/dev.tessara.Tessara.png
usr/share/icons/hicolor/scalable/apps/dev.tessara.Tessara.svg
usr/share/man/man1/tess.1.gz
usr/share/man/man1/tessara.1.gz
usr/share/metainfo/dev.tessara.Tessara.metainfo.xml
usr/share/zsh/vendor-completions/_tess"
printf '%s\n' "$expected" | LC_ALL=C sort >"$dest.expected"
(cd "$dest" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$dest.found"
if ! diff -u "$dest.expected" "$dest.found"; then
    echo "FAIL: the installed files (+) differ from the expected ones (-)"
    exit 1
fi
rm -f "$dest.expected" "$dest.found"

# The installed command runs on its own, away from the build folder.
printed=$(cd / && "$dest/usr/bin/tess" --version)
[ "$printed" = "tess $version" ] || { echo "FAIL: installed tess --version printed '$printed'"; exit 1; }

# Under another prefix zsh's own folder for local additions is used instead.
rm -rf "$dest-local"
DESTDIR=$dest-local cmake --install "$build" --prefix /usr/local >/dev/null
[ -f "$dest-local/usr/local/share/zsh/site-functions/_tess" ] ||
    { echo "FAIL: no zsh completion in /usr/local/share/zsh/site-functions"; exit 1; }
rm -rf "$dest-local"
echo "installed $(printf '%s\n' "$expected" | wc -l) files: ok"
