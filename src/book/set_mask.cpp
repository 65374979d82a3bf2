// The mask for the listing data tools (see set_mask.h).
#include "book/set_mask.h"

#include <algorithm>
#include <vector>

#include "base/screen_mask.h"
#include "platform/cp437.h"
#include "platform/files.h"

namespace storage {
namespace {

// Box-drawing and shade characters of code page 437 frame the form's text.
bool frame_char(unsigned char c) { return c >= 176 && c <= 223; }

}  // namespace

bool install_set_mask(const std::string& prefix, std::string& used) {
  std::vector<std::string> names{prefix + "RCUSTOM.MSK", prefix + "REAL.MSK"};
  if (!prefix.empty()) names.insert(names.end(), {"RCUSTOM.MSK", "REAL.MSK"});
  names.push_back(INSTALLED_MASK);
  for (const std::string& name : names) {
    files::File f;
    int st =
        name == INSTALLED_MASK ? files::open_installed(f, "REAL.MSK") : files::open_read(f, name);
    if (st != 0) continue;
    std::vector<std::uint8_t> bytes(base::MASK_REC_SIZE, 0);
    std::size_t got = 0;
    files::read_at(f, 0, bytes.data(), bytes.size(), got);
    files::close(f);
    if (got > 0 && base::install_mask(bytes.data(), got)) {
      used = name;
      return true;
    }
  }
  return false;
}

std::string mask_label(int k) {
  const base::MaskField& f = base::MASK_FIELDS[static_cast<std::size_t>(k)];
  const std::string& line = base::MASK_TEXT[static_cast<std::size_t>(f.Y)];
  int start = 1;  // column where the label may begin
  for (int j = 1; j < k; ++j) {
    const base::MaskField& g = base::MASK_FIELDS[static_cast<std::size_t>(j)];
    if (g.Y == f.Y) start = g.X + std::max(g.LEN, 0) + 1;
  }
  int colon = f.X - 1;
  std::string text;
  for (int c = start; c < colon && c <= static_cast<int>(line.size()); ++c)
    text.push_back(line[static_cast<std::size_t>(c - 1)]);
  auto trimmed = [](unsigned char c) { return c == ' ' || frame_char(c); };
  while (!text.empty() && trimmed(static_cast<unsigned char>(text.back()))) text.pop_back();
  std::size_t lead = 0;
  while (lead < text.size() && trimmed(static_cast<unsigned char>(text[lead]))) ++lead;
  return cp437::to_utf8(text.substr(lead));
}

}  // namespace storage
