#!/usr/bin/env bash
# scripts/package.sh over the built tree: the package's contents and computed dependencies, its
# desktop entry and metainfo, and its programs run from an unpacked root in another folder.
set -uo pipefail
src=$1
build=$2
for tool in cpack dpkg-deb dpkg-shlibdeps file desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing (scripts/setup.sh installs it)"; exit 77; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

version=$("$build/bin/omtctl" --version | sed -n 's/.*(build \(.*\))$/\1/p')
[[ -n $version ]] || { echo "FAIL: no build version in: $("$build/bin/omtctl" --version)"; exit 1; }
"$src/scripts/package.sh" --no-build --build-dir "$build" --out "$tmp/out" || { echo "FAIL: package.sh exits $?"; exit 1; }
deb=$tmp/out/omt_${version}_amd64.deb
[[ -f $deb ]] || { echo "FAIL: no $deb: $(ls "$tmp/out")"; exit 1; }

[[ $(dpkg-deb -f "$deb" Package) == omt ]] || fail "package name $(dpkg-deb -f "$deb" Package)"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "package version $(dpkg-deb -f "$deb" Version), not $version"
# Dependencies come from what the programs link, with versions.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libqt6core6 libqt6widgets6 libqt6charts6 libsqlite3-0 libpq5; do
  grep -qE "(^|, )${lib//+/\\+} \(>= " <<<"$depends" || fail "Depends lacks $lib: $depends"
done

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in usr/bin/omt usr/bin/omtctl usr/bin/omt-sim usr/bin/omt-fleet usr/share/omt/EG_menu.txt usr/share/omt/EC_menu.txt \
  usr/share/omt/TestMod.txt usr/share/applications/omt.desktop usr/share/icons/hicolor/scalable/apps/omt.svg \
  usr/share/man/man1/omt.1.gz usr/share/man/man1/omtctl.1.gz usr/share/man/man1/omt-sim.1.gz usr/share/man/man1/omt-fleet.1.gz \
  usr/share/bash-completion/completions/omtctl; do
  grep -qxF "./$f" <<<"$contents" || fail "the package lacks /$f"
done
for d in "$src"/data/机型文件/*; do
  grep -qxF "./usr/share/omt/机型文件/${d##*/}" <<<"$contents" || fail "the package lacks the model table ${d##*/}"
done
grep -qE '^\./usr/share/metainfo/[^/]+\.metainfo\.xml$' <<<"$contents" || fail "the package has no metainfo"

root=$tmp/root
dpkg-deb -x "$deb" "$root"
desktop=$root/usr/share/applications/omt.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate refuses the entry"
exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[[ -x $root/usr/bin/$exec ]] || fail "the entry starts $exec, which the package does not hold"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[[ -f $root/usr/share/icons/hicolor/scalable/apps/$icon.svg ]] || fail "the entry's icon $icon is not in the package"
for m in "$root"/usr/share/metainfo/*.metainfo.xml; do
  appstreamcli validate --no-net "$m" || fail "appstreamcli refuses $m"
  grep -q "<launchable type=\"desktop-id\">omt.desktop</launchable>" "$m" || fail "$m does not launch omt.desktop"
  grep -q "release version=\"$version\"" "$m" || fail "$m does not name release $version"
done

# The unpacked programs, started from an empty folder, find their data in usr/share/omt and
# write what they derive from it to the user's cache, not into the package's folder.
mkdir -p "$tmp/elsewhere" "$tmp/home"
cd "$tmp/elsewhere" || exit 1
run() { env -u DISPLAY -u WAYLAND_DISPLAY HOME="$tmp/home" XDG_CACHE_HOME="$tmp/home/cache" XDG_CONFIG_HOME="$tmp/home/config" "$@"; }
want=$("$build/bin/omtctl" --version)
[[ $(run "$root/usr/bin/omtctl" --version) == "$want" ]] || fail "installed omtctl --version: $(run "$root/usr/bin/omtctl" --version), not $want"
for p in omt omt-sim; do
  got=$(run "$root/usr/bin/$p" --version)
  [[ ${got#* } == "${want#* }" ]] || fail "$p --version says $got, omtctl $want"
done
got=$(run "$root/usr/bin/omt-fleet" --version)
[[ $got == "omt-fleet (build ${want##*(build }" ]] || fail "omt-fleet --version says $got, omtctl $want"
before=$(cd "$root/usr/share/omt" && find . | sort)
out=$(run "$root/usr/bin/omtctl" --demo --fast get 2>"$tmp/err")
rc=$?
((rc == 0)) || fail "installed omtctl --demo get exits $rc: $(tail -3 "$tmp/err")"
grep -qP '^0x0101\t' <<<"$out" || fail "installed omtctl --demo get printed no station number: $(head -3 <<<"$out")"
(($(wc -l <<<"$out") > 50)) || fail "installed omtctl --demo get printed $(wc -l <<<"$out") rows"
[[ $(cd "$root/usr/share/omt" && find . | sort) == "$before" ]] || fail "a run wrote into the installed data folder"
[[ -n $(ls -A "$tmp/home/cache/omt" 2>/dev/null) ]] || fail "nothing was cached in the user's cache folder"
[[ -z $(ls -A "$tmp/elsewhere") ]] || fail "a run left files in the working directory: $(ls -A "$tmp/elsewhere")"

# Settings of an installed program live in the user's folder, even where the program's folder
# can be written (as root): the window writes them there and omtctl reads them there (an extra
# port is offered only when it opens, as /dev/ptmx does).
mkdir -p "$tmp/home/config/omt"
printf '[Ports]\nExtra=/dev/ptmx\n' >"$tmp/home/config/omt/omt.INI"
run "$root/usr/bin/omtctl" ports | grep -qxF /dev/ptmx ||
  fail "installed omtctl does not read the user's settings: $(run "$root/usr/bin/omtctl" ports | tr '\n' ' ')"

((fails == 0)) || { echo "$fails failed"; exit 1; }
echo "package $deb: all checks passed"
