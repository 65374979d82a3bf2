# The Debian package: made by CPack from this build as make package makes it,
# lintian finds no error in it, it holds the programs, the manual pages
# (compressed), the standard form, the copyright file and the compressed
# changelog; installed with dpkg into a scratch root, its programs start and
# find the installed form beside them; removed again, it leaves no file.
# Usage: package_journey.sh KEYSTEAD_BINARY BUILD_DIR
set -euo pipefail
bin=$1
build=$(cd "$2" && pwd)
fail() {
  echo "journey failed at step '$step': $*" >&2
  exit 1
}
step=start
for tool in dpkg dpkg-deb dpkg-shlibdeps lintian cpack; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed (.ci/run installs it)" >&2; exit 77; }
done
dpkg_in_root=(dpkg)
if [ "$(id -u)" -ne 0 ]; then
  command -v fakeroot >/dev/null || { echo "SKIPPED: dpkg --root needs root or fakeroot" >&2; exit 77; }
  dpkg_in_root=(fakeroot dpkg --force-not-root)
fi
[ -f "$build/REAL.MSK" ] || { echo "SKIPPED: the standard mask is not built yet" >&2; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/keystead-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

step="the package is made"
echo "step: $step"
# A folder of its own for CPack's staging, so that nothing of it lands in the
# build folder.
# The manifest of the user's own make install, which make uninstall reads,
# stays as it was.
manifest=$build/install_manifest.txt
manifest_before=$(cat "$manifest" 2>/dev/null || echo none)
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pack" >"$work/cpack.out" 2>&1 ||
  fail "cpack failed: $(cat "$work/cpack.out")"
[ "$(cat "$manifest" 2>/dev/null || echo none)" = "$manifest_before" ] ||
  fail "making the package changed $manifest"
debs=("$work"/pack/keystead_*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "no single keystead_*.deb: ${debs[*]}"
deb=${debs[0]}
version=$("$bin" --version)
[ "$(basename "$deb")" = "keystead_${version#keystead }_$(dpkg --print-architecture).deb" ] ||
  fail "the package is named $(basename "$deb")"

step="lintian finds no error"
echo "step: $step"
lintian "$deb" >"$work/lintian.out" 2>&1 || fail "lintian: $(cat "$work/lintian.out")"
if grep -q '^E: ' "$work/lintian.out"; then fail "lintian: $(cat "$work/lintian.out")"; fi

step="what the package holds"
echo "step: $step"
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$work/contents"
for f in /usr/bin/keystead /usr/bin/keystead-files /usr/bin/keystead-loan /usr/bin/keystead-mask \
  /usr/share/keystead/REAL.MSK /usr/share/doc/keystead/copyright /usr/share/doc/keystead/changelog.gz \
  /usr/share/man/man1/keystead.1.gz /usr/share/man/man1/keystead-files.1.gz \
  /usr/share/man/man1/keystead-loan.1.gz /usr/share/man/man1/keystead-mask.1.gz; do
  grep -qxF "$f" "$work/contents" || fail "$f is not in the package: $(cat "$work/contents")"
done
dpkg-deb -f "$deb" Depends | grep -q 'libncursesw6' || fail "the package does not depend on ncursesw"
# The PostgreSQL client library is loaded only for a book on a server: the
# package recommends it and runs without it.
dpkg-deb -f "$deb" Recommends | grep -q 'libpq5' || fail "the package does not recommend libpq5, the PostgreSQL client library"
! dpkg-deb -f "$deb" Depends | grep -q 'libpq' || fail "the package depends on libpq: $(dpkg-deb -f "$deb" Depends)"

step="installed into a scratch root with dpkg"
echo "step: $step"
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
# The libraries it depends on are the machine's, not in the scratch root's
# own list of packages.
"${dpkg_in_root[@]}" --root="$root" --force-depends -i "$deb" >"$work/dpkg.out" 2>&1 ||
  fail "dpkg -i failed: $(cat "$work/dpkg.out")"
cmp -s "$root/usr/share/keystead/REAL.MSK" "$build/REAL.MSK" || fail "the installed form is not the standard one"
zcat "$root/usr/share/doc/keystead/changelog.gz" | head -n 1 | grep -q "^keystead (${version#keystead }) " ||
  fail "the changelog does not begin with this version"
head -n 1 "$root/usr/share/doc/keystead/copyright" | grep -q '^Format: .*copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"

step="the installed programs start"
echo "step: $step"
[ "$("$root/usr/bin/keystead" --version)" = "$version" ] || fail "keystead --version: $("$root/usr/bin/keystead" --version)"
"$root/usr/bin/keystead-files" --help | grep -q '^usage: keystead-files' || fail "keystead-files --help"
# An import into an empty folder takes the form installed beside the program.
mkdir "$work/office"
printf 'Listing code\nA1\n' >"$work/office/one.csv"
(cd "$work/office" && "$root/usr/bin/keystead-files" import . one.csv) >"$work/import.out" 2>&1 ||
  fail "the installed keystead-files did not find its form: $(cat "$work/import.out")"

step="removed again"
echo "step: $step"
"${dpkg_in_root[@]}" --root="$root" --purge keystead >"$work/dpkg.out" 2>&1 ||
  fail "dpkg --purge failed: $(cat "$work/dpkg.out")"
left=$(find "$root" -path "$root/var/lib/dpkg" -prune -o ! -type d -print)
[ -z "$left" ] || fail "files left after the removal: $left"
[ ! -e "$root/usr" ] || fail "folders left after the removal: $(find "$root/usr")"
echo "package journey passed"
