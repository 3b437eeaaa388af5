#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The installed layout: `cmake --install` of the build into a fresh prefix,
# then what a package holds is checked with the desktop's own tools, and the
# installed programs answer --version without a display.
#   install_test.sh BUILD_DIR TAVREL_SHOW
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix/usr" >/dev/null
fail() { echo "FAILED: $*" >&2; exit 1; }

for f in bin/tavrel bin/velmora bin/tavrel-show \
  share/doc/tavrel/tavrel-manual.html share/doc/tavrel/copyright share/doc/tavrel/changelog.gz \
  share/applications/tavrel.desktop share/icons/hicolor/scalable/apps/tavrel.svg \
  share/metainfo/org.tavrel.Tavrel.metainfo.xml share/mime/packages/tavrel.xml \
  share/man/man1/tavrel.1.gz share/man/man1/velmora.1.gz share/man/man1/tavrel-show.1.gz; do
  [ -e "$prefix/usr/$f" ] || fail "$f is not installed"
done
ls "$prefix"/usr/share/doc/tavrel/images/*.png >/dev/null || fail "the manual's images are missing"
[ ! -e "$prefix/usr/bin/slave" ] || fail "a folder under bin/"

desktop-file-validate "$prefix/usr/share/applications/tavrel.desktop" || fail desktop-file-validate
appstreamcli validate --no-net "$prefix/usr/share/metainfo/org.tavrel.Tavrel.metainfo.xml" >/dev/null ||
  fail "appstreamcli validate"
for page in tavrel velmora tavrel-show; do
  out=$(LC_ALL=C.UTF-8 man --warnings -l "$prefix/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null) || fail "man $page"
  [ -z "$out" ] || fail "man $page: $out"
done

# The show file is its own type; a CD cue sheet of the same extension stays one.
update-mime-database "$prefix/usr/share/mime" >/dev/null
printf 'FILE "disc.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n' >"$prefix/disc.cue"
printf 'Description=Cue 1\tFile=a.wav\n' | "$2" write "$prefix/show.cue"
mime() {
  XDG_DATA_DIRS="$prefix/usr/share:/usr/share" XDG_DATA_HOME="$prefix/none" \
    XDG_CURRENT_DESKTOP=GNOME xdg-mime query filetype "$1" 2>/dev/null
}
[ "$(mime "$prefix/show.cue")" = application/x-tavrel-show ] || fail "show: $(mime "$prefix/show.cue")"
[ "$(mime "$prefix/disc.cue")" = application/x-cue ] || fail "cue sheet: $(mime "$prefix/disc.cue")"

for p in tavrel velmora tavrel-show; do
  v=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/usr/bin/$p" --version) ||
    fail "$p --version"
  case $v in *0.*) ;; *) fail "$p --version printed: $v" ;; esac
done
echo "install layout: passed"
