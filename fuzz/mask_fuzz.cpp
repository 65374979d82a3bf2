// Fuzz target: any byte string as a mask file. Parsing must stay inside the
// image and give tables the listing form can rely on; the dumped text of the
// file must be accepted or refused by the mask tool's reader without harm.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/screen_mask.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  base::MaskTables t;
  base::parse_mask(data, size, t);
  if (t.count < 0 || t.count > base::kMaskMaxFields || t.ignored_markers < 0) std::abort();
  for (int r = 1; r <= base::kMaskLines; ++r)
    if (t.text[r].size() > static_cast<std::size_t>(base::kMaskLineText)) std::abort();
  for (int k = 1; k <= t.count; ++k) {
    const base::MaskField& f = t.fields[k];
    if (f.Y < 1 || f.Y > base::kMaskFieldRows) std::abort();
    if (f.X < 2 || f.X > base::kMaskLastMarkerCol + 1) std::abort();
    if (f.LEN > 79) std::abort();
    if (t.text[f.Y][f.X - 2] != ':') std::abort();
  }
  std::string text = base::mask_to_text(data, size);
  base::MaskImage image;
  std::string error;
  // The text shows a NUL byte as a blank (both are drawn blank), the only
  // byte whose text does not bring it back; leave such files out of the
  // round trip.
  bool has_nul = false;
  for (int r = 0; r < base::kMaskLines; ++r) {
    std::size_t at = static_cast<std::size_t>(r) * base::kMaskLineBytes;
    if (at >= size) break;
    std::size_t len = std::min<std::size_t>(data[at], base::kMaskLineText);
    for (std::size_t i = at + 1; i <= at + len && i < size; ++i) has_nul |= data[i] == 0;
    if (at + len >= size) has_nul = true;  // text cut short: zeros stand in for it
  }
  if (!has_nul && base::mask_from_text(text, image, error)) {
    // A text the tool accepts builds a file that parses to the same fields.
    base::MaskTables u;
    base::parse_mask(image.data(), image.size(), u);
    if (u.count != t.count || u.ignored_markers != 0) std::abort();
    for (int k = 1; k <= t.count; ++k)
      if (u.fields[k].X != t.fields[k].X || u.fields[k].Y != t.fields[k].Y ||
          u.fields[k].LEN != t.fields[k].LEN)
        std::abort();
  }
  return 0;
}
