// Creators of the audio classes.
#pragma once

namespace QV {

// Hands the creators of the audio classes to the creator lists and enters
// them into the class-creator map; later calls do nothing.
void RegisterAudioClasses();

}  // namespace QV
