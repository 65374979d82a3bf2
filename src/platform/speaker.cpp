// Speaker through the backend.
#include "platform/speaker.h"

#include "platform/backend.h"

namespace speaker {

void sound(int hz) { platform::backend().sound(hz); }
void no_sound() { platform::backend().no_sound(); }
void bell() { platform::backend().bell(); }

}  // namespace speaker
