#pragma once
// BotView over a live engine: objects by scene path in the active scene
// (objects kept across scene loads included), labels and fields of the
// engine's UI, presses through the headless pointer. Children that share a
// name (list rows) are addressed as "List/#2".

#include "engine/runtime/engine.h"
#include "game/bots/bot_view.h"

namespace ferrox::bots {

class EngineBotView : public BotView {
 public:
  explicit EngineBotView(engine::Engine& engine) : m_engine(engine) {}

  bool IsShowing(std::string_view path) override;
  std::optional<std::string> ReadLabel(std::string_view path) override;
  std::vector<ChildInfo> Children(std::string_view path) override;
  bool Type(std::string_view path, std::string_view text) override;
  bool Click(std::string_view path) override;

 private:
  engine::GameObject* Find(std::string_view path);
  engine::Engine& m_engine;
};

}  // namespace ferrox::bots
