# A machine without GoogleTest: the program, its tools and the mask configure
# as make run and make install configure them, the tests left out with a
# warning; the test targets (make check) refuse such a machine instead.
# Usage: without_gtest_journey.sh KEYSTEAD_BINARY BUILD_DIR
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/keystead-nogtest.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "journey failed: $*" >&2
  exit 1
}

echo "step: the programs configure without GoogleTest"
# CMAKE_DISABLE_FIND_PACKAGE_GTest makes GoogleTest unfindable, as on a
# machine that lacks it.
cmake -S "$src" -B "$work/programs" -DKEYSTEAD_REQUIRE_TESTS=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$work/out" 2>&1 ||
  fail "the configure failed: $(cat "$work/out")"
grep -q "GoogleTest was not found: the tests are left out" "$work/out" ||
  fail "no warning that the tests are left out: $(cat "$work/out")"
cmake --build "$work/programs" --target help >"$work/targets"
for t in programs keystead keystead-files keystead-loan keystead-mask standard_mask; do
  grep -qE "^\.\.\. $t( |$)" "$work/targets" || fail "no target $t"
done
if grep -qE '^\.\.\. test_' "$work/targets"; then fail "test targets without GoogleTest"; fi

echo "step: the test targets say that GoogleTest is missing"
if cmake -S "$src" -B "$work/tests" -DKEYSTEAD_REQUIRE_TESTS=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$work/out" 2>&1; then
  fail "the tests configured without GoogleTest"
fi
grep -q "GTest" "$work/out" || fail "the refusal does not name GoogleTest: $(cat "$work/out")"
echo "without-gtest journey passed"
