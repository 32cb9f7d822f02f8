#!/usr/bin/env bash
# Installs what is missing, builds both programs as Debian builds its
# packages (its hardening flags, stripped), and makes the Debian package
# dist/quirlwerk_<version>_<architecture>.deb: the programs, their manual
# pages, the bundled example, the licence and a changelog.  Its library
# dependencies are worked out by dpkg-shlibdeps from the binaries; Xvfb
# (for the exporter without a display) is a dependency, ffmpeg (movies) a
# recommendation.  lintian checks the package; any error fails the script.
# DEBFULLNAME and DEBEMAIL name another maintainer.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$QW_ROOT"
umask 022

qw_install "${QW_PACKAGE_PACKAGES[@]}"

build=build-package
# The package's tree where dpkg-shlibdeps expects it, beside a debian/control.
root=$QW_ROOT/$build/debian/quirlwerk
maintainer="${DEBFULLNAME:-Quirlwerk maintainers} <${DEBEMAIL:-maintainers@users.noreply.c-seed-23207d9d.example}>"
# The commit and its time, so that the same commit gives the same package,
# byte for byte, in whichever folder it is built.  A tree without git's
# history (an unpacked archive) takes the time of its newest file, which the
# archive keeps, and names no commit.  A SOURCE_DATE_EPOCH given wins.
if commit=$(git -C "$QW_ROOT" describe --always --dirty 2>/dev/null); then
  : "${SOURCE_DATE_EPOCH:=$(git -C "$QW_ROOT" log -1 --format=%ct)}"
else
  commit=unknown
  : "${SOURCE_DATE_EPOCH:=$(find CMakeLists.txt LICENSE src man examples scripts -type f -printf '%T@\n' |
    sort -n | tail -n 1 | cut -d. -f1)}"
fi
export SOURCE_DATE_EPOCH

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
qw_configure "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIRLWERK_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
cmake --build "$build" -j "$(nproc)" --target quirlwerk quirlwerk-export

# The version as the program itself reports it.
version=$("$build/quirlwerk" --version | cut -d' ' -f2)
arch=$(dpkg --print-architecture)
deb=dist/quirlwerk_${version}_${arch}.deb

rm -rf "$root"
DESTDIR=$root cmake --install "$build" >/dev/null
strip --remove-section=.comment --remove-section=.note "$root"/usr/bin/*
gzip -9n "$root"/usr/share/man/man1/*.1
doc=$root/usr/share/doc/quirlwerk

# The licence in Debian's machine-readable copyright format.
{
  echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
  echo "Upstream-Name: Quirlwerk"
  echo
  echo "Files: *"
  sed -n 's/^Copyright (c) /Copyright: /p' LICENSE
  echo "License: Expat"
  sed -n '/^Permission/,$p' LICENSE | sed 's/^$/./; s/^/ /'
} >"$doc/copyright"

{
  echo "quirlwerk ($version) unstable; urgency=medium"
  echo
  echo "  * Quirlwerk $version, packaged from commit $commit."
  echo
  echo " -- $maintainer  $(date -R -u -d "@$SOURCE_DATE_EPOCH")"
} | gzip -9n >"$doc/changelog.gz"

mkdir -p "$root/DEBIAN"
printf 'Source: quirlwerk\n\nPackage: quirlwerk\nArchitecture: any\n' >"$build/debian/control"
libraries=$(cd "$build" && dpkg-shlibdeps -O debian/quirlwerk/usr/bin/* | sed -n 's/^shlibs:Depends=//p')

(cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$root/DEBIAN/md5sums"
# In KB as dpkg counts it: each file's size rounded up, 1 for every other
# entry, so that the figure does not hang on the file system built on.
installed_size=$(cd "$root" && find usr -printf '%y %s\n' |
  awk '{ kb += ($1 == "f") ? int(($2 + 1023) / 1024) : 1 } END { print kb }')
cat >"$root/DEBIAN/control" <<EOF
Package: quirlwerk
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $installed_size
Depends: $libraries, xvfb
Recommends: ffmpeg
Section: science
Priority: optional
Description: viewer for the streaklines of a stirred-vessel flow simulation
 Quirlwerk plays the frames of a streakline file in an OpenGL window: the
 tracer points coloured by their value and joined along each streakline,
 the stirrer moved by its control curve inside the translucent vessel,
 turned, panned and zoomed with keyboard and mouse.
 .
 quirlwerk-export writes the same pictures as PNG files and, through
 ffmpeg, as a movie.  Where no display is reachable it draws on an X
 server of its own (Xvfb).
EOF
find "$root" -type d -exec chmod 0755 {} +

mkdir -p dist
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "# lintian $deb"
if [ "$(id -u)" -eq 0 ]; then
  # lintian would rather not run as root; as nobody it reads a copy in a
  # folder of its own, since the tree may lie where nobody may not go
  # (/root, say).
  lintdir=$(mktemp -d)
  trap 'rm -rf "$lintdir"' EXIT
  cp "$deb" "$lintdir/"
  chmod 755 "$lintdir"
  chmod 644 "$lintdir/$(basename "$deb")"
  (cd "$lintdir" && runuser -u nobody -- lintian --fail-on error "$(basename "$deb")")
else
  lintian --fail-on error "$deb"
fi
echo "# $deb: $(du -k "$deb" | cut -f1) KB"
dpkg-deb --field "$deb" Depends Recommends
