/*
 * Ties the presentation classes to the names under which data refers to them, with one function
 * for components and the state behaviour and another for the action.
 */
#include "client/presentation/presentation_registration.h"

#include <string>

#include "client/account/action_category.h"
#include "client/presentation/auto_height_injust_compnent.h"
#include "client/presentation/lightflicker.h"
#include "client/presentation/play_sound_script.h"
#include "client/presentation/set_property.h"
#include "engine/animation/animation_data.h"
#include "engine/audio/audio_data.h"
#include "engine/data/component_registry.h"
#include "fsm/action_registry.h"

namespace ferrox::presentation {

void RegisterPresentationComponents(engine::data::ComponentRegistry& r) {
  r.Register<AutoHeightInjustCompnent>("AutoHeightInjustCompnent");
  // `mylight` needs no entry because Update looks it up itself.
  r.Register<Lightflicker>("Lightflicker")
      .Field("minFlickerIntensity", &Lightflicker::minFlickerIntensity)
      .Field("maxFlickerIntensity", &Lightflicker::maxFlickerIntensity)
      .Field("randomintensity", &Lightflicker::randomintensity);
  // This goes into a global registry and not into `r`, so calling the function for a second
  // component registry registers PlaySoundScript there again.
  engine::data::StateBehaviourRegistry::Instance()
      .Register<PlaySoundScript>("PlaySoundScript")
      .Field("soundClip", &PlaySoundScript::soundClip);
}

void RegisterPresentationActions(fsm::ActionRegistry& r) {
  r.Register<SetProperty>("SetProperty", std::string(account::kActionCategory), "设置组件的属性或字段");
}

}  // namespace ferrox::presentation
