/*
 * Binds the publisher's types to the names by which scene data and state machines ask for them.
 */
#include "client/publisher/publisher_registration.h"

#include "client/account/action_category.h"
#include "client/publisher/main.h"
#include "client/publisher/show_ios_ad_action.h"
#include "client/publisher/toast_utils.h"
#include "engine/data/component_registry.h"
#include "fsm/action_registry.h"

namespace ferrox::publisher {

void RegisterPublisherComponents(engine::data::ComponentRegistry& r) {
  // These texts are the keys that stored data uses, so renaming one here cuts existing data off
  // from its field.
  r.Register<Main>("Main")
      .Field("gameId", &Main::gameId)
      .Field("defaultPassword", &Main::defaultPassword)
      .Field("contact", &Main::contact);
  r.Register<ToastView>("ToastView").Field("seconds", &ToastView::seconds);
}

void RegisterPublisherActions(fsm::ActionRegistry& r) {
  r.Register<ShowIosAdAction>("ShowIosAdAction", std::string(account::kActionCategory), "iOS广告开关");
}

}  // namespace ferrox::publisher
