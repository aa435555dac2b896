/*
 * Binds the names used in scene data to C++ types, so that scenes can create components, set their
 * fields and run machine actions. RegisterGameTypes is the one entry point: it fills the
 * process-wide component registry, then the action registry, and finally installs the machines'
 * scene support. The small helpers above it cover types that are registered here directly, while
 * other modules bring their own Register functions. It has to run before a scene that uses these
 * names is loaded.
 */
#include "game/game_types.h"

#include "client/account/screen_actions.h"
#include "client/account/signin_registration.h"
#include "client/combat/combat_registration.h"
#include "client/core/dont_destory_obj.h"
#include "client/publisher/publisher_registration.h"
#include "client/match/match_registration.h"
#include "client/replay/replay_registration.h"
#include "game/bots/match_bot_driver.h"
#include "client/session/session_registration.h"
#include "client/spawn/spawn_registration.h"
#include "client/presentation/presentation_registration.h"
#include "client/social/social_registration.h"
#include "client/voice/voice_registration.h"
#include "game/bots/talk_bot.h"
#include "client/core/game_app.h"
#include "client/core/quit_on_escape_or_back.h"
#include "client/core/resolution.h"
#include "client/core/time_manager.h"
#include "engine/animation/animation_data.h"
#include "engine/audio/audio_data.h"
#include "engine/data/component_registry.h"
#include "engine/render/render_data.h"
#include "engine/input/touch_data.h"
#include "engine/physics/physics_registration.h"
#include "engine/ui/button.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "fsm/action_registry.h"
#include "fsm/actions/builtin.h"
#include "fsm/fsm.h"

namespace ferrox::game {

namespace {

// The quoted names are the keys of the scene data, so renaming one breaks scenes that use it.
// Field binds a data member directly; Custom takes a pair of functions, one that applies a JSON
// value and one that gives it back. Custom is used where the value goes through a setter and
// getter or changes its form on the way. A JSON value of the wrong type makes get throw.
void RegisterUiComponents(engine::data::ComponentRegistry& r) {
  r.Register<engine::Text>("Text")
      .Custom(
          "text",
          [](engine::Text& t, const nlohmann::json& j, engine::data::LoadContext&) { t.SetText(j.get<std::string>()); },
          [](const engine::Text& t) { return nlohmann::json(t.text()); })
      .Field("fontSize", &engine::Text::fontSize);
  r.Register<engine::Image>("Image")
      .Field("sprite", &engine::Image::sprite)
      .Field("fillAmount", &engine::Image::fillAmount);
  // The colour and its alpha are two separate keys, each with its own setter, so a scene can give
  // the alpha without spelling out a colour.
  r.Register<engine::RawImage>("RawImage")
      .Field("texture", &engine::RawImage::texture)
      .Custom(
          "color",
          [](engine::RawImage& i, const nlohmann::json& j, engine::data::LoadContext&) {
            i.SetColor(j.get<engine::Color>());
          },
          [](const engine::RawImage& i) { return nlohmann::json(i.color()); })
      .Custom(
          "alpha",
          [](engine::RawImage& i, const nlohmann::json& j, engine::data::LoadContext&) { i.SetAlpha(j.get<float>()); },
          [](const engine::RawImage& i) { return nlohmann::json(i.alpha()); });
  r.Register<engine::Button>("Button").Custom(
      "interactable",
      [](engine::Button& b, const nlohmann::json& j, engine::data::LoadContext&) { b.SetInteractable(j.get<bool>()); },
      [](const engine::Button& b) { return nlohmann::json(b.interactable()); });
  r.Register<engine::InputField>("InputField")
      .Custom(
          "text",
          [](engine::InputField& f, const nlohmann::json& j, engine::data::LoadContext&) {
            f.SetText(j.get<std::string>());
          },
          [](const engine::InputField& f) { return nlohmann::json(f.text()); })
      .Custom(
          "password",
          [](engine::InputField& f, const nlohmann::json& j, engine::data::LoadContext&) {
            // The scene holds a plain bool for what is an enum here: true becomes Password, false
            // becomes Standard.
            f.contentType =
                j.get<bool>() ? engine::InputField::ContentType::Password : engine::InputField::ContentType::Standard;
          },
          [](const engine::InputField& f) {
            // The way back knows just two cases: a content type other than Password comes out as
            // false, and loading that again gives Standard. A scene that needs a third type needs
            // a new key.
            return nlohmann::json(f.contentType == engine::InputField::ContentType::Password);
          })
      .Field("characterLimit", &engine::InputField::characterLimit)
      .Field("textComponent", &engine::InputField::textComponent);
  r.Register<engine::RectTransform>("RectTransform")
      .Field("anchorMin", &engine::RectTransform::anchorMin)
      .Field("anchorMax", &engine::RectTransform::anchorMax)
      .Field("sizeDelta", &engine::RectTransform::sizeDelta)
      .Field("anchoredPosition", &engine::RectTransform::anchoredPosition);
}

// The keys match the member names one for one. A new setting of the driver can be set from a scene
// once it has a Field entry here.
void RegisterBotComponents(engine::data::ComponentRegistry& r) {
  r.Register<MatchBotDriver>("MatchBotDriver")
      .Field("controls", &MatchBotDriver::controls)
      .Field("player", &MatchBotDriver::player)
      .Field("objective", &MatchBotDriver::objective)
      .Field("enemyTag", &MatchBotDriver::enemyTag)
      .Field("level", &MatchBotDriver::level)
      .Field("seed", &MatchBotDriver::seed)
      .Field("degreesPerPixel", &MatchBotDriver::degreesPerPixel)
      .Field("ammoTag", &MatchBotDriver::ammoTag)
      .Field("barrelTag", &MatchBotDriver::barrelTag)
      .Field("talkButton", &MatchBotDriver::talkButton)
      .Field("calloutSeconds", &MatchBotDriver::calloutSeconds)
      .Field("hearingRange", &MatchBotDriver::hearingRange);
}

void RegisterCoreComponents(engine::data::ComponentRegistry& r) {
  // Host and port are bound as fields so that a scene can choose the server. The types below are
  // registered by name alone, with no settings of their own.
  r.Register<GameApp>("GameApp").Field("host", &GameApp::host).Field("port", &GameApp::port);
  r.Register<TimeManager>("TimeManager");
  // The spelling is part of the data format: the string has to match what scenes write, so
  // correcting it here alone would break them.
  r.Register<DontDestoryObj>("DontDestoryObj");
  r.Register<QuitOnEscapeOrBack>("QuitOnEscapeOrBack");
  r.Register<Resolution>("Resolution");
}

}  // namespace

// May be called again at no cost: later calls find the static already set and do nothing.
void RegisterGameTypes() {
  // The language runs a static local's initialiser once, even when several threads arrive
  // together. If a registration throws, the static stays unset and the next call starts again from
  // the top, with whatever was already registered still in the registries.
  static const bool once = [] {
    auto& components = engine::data::ComponentRegistry::Instance();
    RegisterUiComponents(components);
    RegisterCoreComponents(components);
    engine::data::RegisterTouchComponents(components);
    engine::data::RegisterAnimationComponents(components);
    engine::data::RegisterAudioComponents(components);
    engine::data::RegisterRenderComponents(components);
    engine::RegisterPhysicsComponents(components);
    // A module with both components and actions needs a call in each of the two blocks, as
    // sign-in, presentation, session, spawn, publisher and voice have. Combat, match and replay
    // have just a component call, and social just an action call.
    combat::RegisterCombatComponents(components);
    account::RegisterSigninComponents(components);
    presentation::RegisterPresentationComponents(components);
    session::RegisterSessionComponents(components);
    spawn::RegisterSpawnComponents(components);
    match::RegisterMatchComponents(components);
    replay::RegisterReplayComponents(components);
    RegisterBotComponents(components);
    publisher::RegisterPublisherComponents(components);
    voice::RegisterVoiceComponents(components);
    // Registered in place because it is a single type; its fields work like those in the helpers
    // above.
    components.Register<bots::TalkBot>("TalkBot")
        .Field("button", &bots::TalkBot::button)
        .Field("talkSeconds", &bots::TalkBot::talkSeconds)
        .Field("pauseSeconds", &bots::TalkBot::pauseSeconds);

    // A separate registry from the components': machines look up their action types here, so a new
    // group of actions has to be added to this block before scenes can name it.
    auto& actions = fsm::ActionRegistry::Instance();
    fsm::RegisterBuiltinActions(actions);
    account::RegisterSigninActions(actions);
    account::RegisterScreenActions(actions);
    social::RegisterSocialActions(actions);
    presentation::RegisterPresentationActions(actions);
    session::RegisterSessionActions(actions);
    spawn::RegisterSpawnActions(actions);
    publisher::RegisterPublisherActions(actions);
    voice::RegisterVoiceActions(actions);
    // Kept inside the run-once block, after both registries are filled, so repeated calls don't
    // install it again.
    fsm::InstallSceneSupport();
    // The value means nothing; the lambda has to return something for the static to hold.
    return true;
  }();
  (void)once;
}

}  // namespace ferrox::game
