// The speaker: tones by frequency and the bell.
#pragma once

namespace speaker {

void sound(int hz);  // starts a tone that lasts until no_sound
void no_sound();
void bell();  // one ring, as the bell character does on the screen

}  // namespace speaker
