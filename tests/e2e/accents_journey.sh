# Accents journey: an owner "Müller-Peña" typed as UTF-8 into the add form, a
# euro sign typed among it refused whole, the listing stored
# with the owner's PC bytes, found again by searching "müller-peña" in small
# letters, and exported as UTF-8.
# Usage: accents_journey.sh KEYSTEAD_BINARY BUILD_DIR
source "$(dirname "$0")/lib.sh"

e2e_prepare "$1" "$2"
e2e_write_config 0 1 "Café Müller" 1 "B:"
e2e_launch

e2e_step "the main menu, L, new data files"
e2e_wait_for "Please push the return (enter) key to begin the program"
e2e_keys Enter
e2e_wait_at 21 17 "Enter your selection-- "
e2e_keys l
e2e_wait_at 1 24 "Create new data files? (Y/N)"
e2e_keys y
e2e_wait_at 14 19 "Answer-"

e2e_step "A: the owner Müller-Peña typed as UTF-8, a euro sign refused"
e2e_keys a
e2e_wait_for "Depress \`ctrl-Home\` to cancel,\`end\` when done or \`F1\` for market data."
e2e_type "MP1"
e2e_wait_at 17 2 "MP1"
e2e_keys Tab
e2e_type "Müller-€Peña"
e2e_wait_at 42 2 "Müller-Peña____"
e2e_keys Tab
e2e_type "250000"
e2e_keys End
e2e_wait_at 1 24 "Any more entries (Y/N)?"
e2e_keys n
e2e_wait_at 14 19 "Answer-"

e2e_step "S: müller-peña in small letters finds the listing"
e2e_keys s
e2e_wait_for " Search function "
e2e_keys Tab
e2e_type "müller-peña"
e2e_wait_at 42 2 "müller-peña"
e2e_keys End
e2e_wait_at 1 24 "No more entries, push (C) to continue, F1 for mkt."
e2e_expect_at 17 2 "MP1"
e2e_expect_at 42 2 "Müller-Peña"
e2e_keys c
e2e_wait_at 14 19 "Answer-"
e2e_keys r
e2e_wait_at 21 17 "Enter your selection-- "
e2e_keys q
e2e_wait_exit 0
# The new record waits for the checkpoint, which closing the files makes.
LC_ALL=C grep -q "M"$'\x81'"ller-Pe"$'\xa4'"a" "$(e2e_file REAL.DAT)" ||
  e2e_fail "REAL.DAT does not hold the owner in PC bytes"

e2e_step "the export gives the owner in UTF-8"
tool="$2/keystead-files"
if [ -x "$tool" ]; then
  "$tool" export "$E2E_WORK" | grep -q "^MP1,Müller-Peña,250000," || e2e_fail "the export lacks Müller-Peña"
fi
echo "accents journey passed"
