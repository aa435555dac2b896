/*
 * Hands its game object to the engine's DontDestroyOnLoad at Awake.
 */
#include "client/core/dont_destory_obj.h"

#include "engine/scene/scene.h"

namespace ferrox {

void DontDestoryObj::Awake() { engine::DontDestroyOnLoad(gameObject()); }

}  // namespace ferrox
