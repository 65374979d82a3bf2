// Fuzz target: any byte string as CONFIG.DTA. The reader must stay inside its
// buffers, keep each text within its field's capacity, and give a record that
// encodes and decodes to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/configuration.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  base::CONFIG_REC rec;
  base::decode_config(data, size, rec);
  if (rec.COMPANY_NAME.size() > base::kConfigNameCap) std::abort();
  if (rec.DATA_DRIVE.size() > base::kConfigDriveCap) std::abort();
  base::ConfigImage image;
  base::encode_config(rec, image);
  base::CONFIG_REC again;
  base::decode_config(image.data(), image.size(), again);
  if (again.PAUSE_PAGES != rec.PAUSE_PAGES || again.PLAIN_PAPER != rec.PLAIN_PAPER ||
      again.COLOR_SCREEN != rec.COLOR_SCREEN || again.COMPANY_NAME != rec.COMPANY_NAME ||
      again.DATA_DRIVE != rec.DATA_DRIVE)
    std::abort();
  return 0;
}
