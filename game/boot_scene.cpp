/*
 * Gives the engine a capture-free callback that fills whichever scene it is handed with a single
 * object, so the callback keeps no reference to the engine or to this call's locals.
 */
#include "game/boot_scene.h"

#include <string>

#include "client/core/dont_destory_obj.h"
#include "client/core/game_app.h"
#include "client/core/quit_on_escape_or_back.h"
#include "client/core/resolution.h"
#include "client/core/time_manager.h"

namespace ferrox::game {

void RegisterBootScene(engine::Engine& engine) {
  engine.RegisterScene(std::string(kBootSceneName), [](engine::Scene& scene) {
    engine::GameObject& app = scene.CreateObject(std::string(kAppObjectName));
    app.AddComponent<GameApp>();
    app.AddComponent<TimeManager>();
    app.AddComponent<DontDestoryObj>();
    app.AddComponent<QuitOnEscapeOrBack>();
    app.AddComponent<Resolution>();
  });
}

}  // namespace ferrox::game
