// Listing services: the listing menu with add, edit, delete and search (main
// menu choice L).
#pragma once

namespace listings {

void LISTING_SERVICES();

}  // namespace listings
