// Speaker through the backend.
#include "platform/speaker.h"

#include "platform/backend.h"

namespace speaker {

void SOUND(int hz) { platform::backend().sound(hz); }
void NO_SOUND() { platform::backend().no_sound(); }
void bell() { platform::backend().bell(); }

}  // namespace speaker
