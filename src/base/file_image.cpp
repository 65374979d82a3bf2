// Reading the image of a small file (see file_image.h).
#include "base/file_image.h"

#include "platform/backend.h"

namespace base {

std::size_t read_file_image(files::File& f, std::uint8_t* buf, std::size_t size,
                            std::uint16_t where_read, std::uint16_t where_close) {
  std::size_t got = 0;
  int st = files::read_at(f, 0, buf, size, got);
  if (st != 0) {
    files::close(f);
    platform::runtime_error(true, st, where_read);
  }
  st = files::close(f);
  if (st != 0) platform::runtime_error(true, st, where_close);
  return got;
}

}  // namespace base
