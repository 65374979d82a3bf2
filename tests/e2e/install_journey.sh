# Install journey: the program, its tools and the standard mask installed
# (stripped) into a staging folder with DESTDIR, then the installed program
# started in a new, empty office folder: it reaches the main menu and draws the
# listing form from the installed mask, copying nothing into the folder; the
# installed tools answer --version; the manifest removes every file again.
# Usage: install_journey.sh KEYSTEAD_BINARY BUILD_DIR
source "$(dirname "$0")/lib.sh"

build=$(cd "$2" && pwd)
e2e_prepare "$1" "$2"
rm -f "$(e2e_file REAL.MSK)"

e2e_step "install into a staging folder"
stage=$(e2e_file .stage)
# The component's own manifest, so that the build folder's install_manifest.txt
# (which make uninstall reads) keeps naming the user's own installation.
DESTDIR=$stage cmake --install "$build" --prefix /usr/local --strip --component Unspecified >/dev/null ||
  e2e_fail "cmake --install failed"
manifest=$build/install_manifest_Unspecified.txt
for f in bin/keystead bin/keystead-files bin/keystead-mask share/keystead/REAL.MSK \
  share/man/man1/keystead.1 share/man/man1/keystead-files.1 share/man/man1/keystead-mask.1; do
  [ -f "$stage/usr/local/$f" ] || e2e_fail "$f was not installed"
  grep -qxF "/usr/local/$f" "$manifest" || e2e_fail "$f is not in the install manifest"
done
if readelf -S "$stage/usr/local/bin/keystead" | grep -q '\.debug_info'; then
  e2e_fail "the installed program still carries its debugging information"
fi
"$stage/usr/local/bin/keystead-files" --version | grep -qx "keystead-files [0-9.]*" ||
  e2e_fail "the installed keystead-files does not give its version"

e2e_step "the installed program in an empty folder reaches the main menu"
E2E_BIN=$stage/usr/local/bin/keystead
e2e_write_config 0 1 "Hearth & Home Realty" 1 "B:"
e2e_launch
e2e_wait_for "Please push the return (enter) key to begin the program"
e2e_keys Enter
e2e_wait_at 21 17 "Enter your selection-- "

e2e_step "the listing form is the installed standard mask"
e2e_keys l
e2e_wait_at 1 24 "Create new data files? (Y/N)"
e2e_keys y
e2e_wait_at 14 19 "Answer-"
e2e_keys a
e2e_wait_for " Add function "
e2e_expect_at 1 1 "╔════════════════════════ RESIDENTIAL PROPERTY LISTING"
e2e_expect_at 1 2 "║ Listing code:"
e2e_keys C-Home
e2e_wait_at 14 19 "Answer-"
e2e_keys r
e2e_wait_at 21 17 "Enter your selection-- "
e2e_keys q
e2e_wait_exit 0
for f in REAL.MSK RCUSTOM.MSK; do
  [ ! -e "$(e2e_file $f)" ] || e2e_fail "$f was put into the office folder"
done

e2e_step "the manifest names every installed file"
sed "s|^|$stage|" "$manifest" | xargs -d '\n' rm -f
[ -z "$(find "$stage" -type f)" ] || e2e_fail "files not in the manifest: $(find "$stage" -type f)"
rm -f "$manifest"
echo "install journey passed"
