// The speaker: tones by frequency and the bell.
#pragma once

namespace speaker {

void SOUND(int hz);  // starts a tone that lasts until NO_SOUND
void NO_SOUND();
void bell();  // one ring, as the bell character does on the screen

}  // namespace speaker
