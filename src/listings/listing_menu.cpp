// Listing services (placeholder until they are built).
#include "listings/listing_menu.h"

#include "shell/startup_menu.h"

namespace listings {

void LISTING_SERVICES() { shell::NOT_YET_AVAILABLE(); }

}  // namespace listings
