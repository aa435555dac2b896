#pragma once
// AudioListener: the ears of the scene (usually on the main camera). Sources
// with a spatial blend are attenuated by their distance to the first active
// listener when they start; without a listener nothing is attenuated.
#include "engine/scene/behaviour.h"
#include "engine/scene/component.h"

namespace engine {

class AudioListener : public Cloneable<AudioListener, Behaviour> {};

}  // namespace engine
