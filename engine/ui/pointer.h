#pragma once
// Pointer: the headless pointer that drivers (bots, tests) use to touch UI
// objects by scene path ("Canvas/Login/OkButton") or directly. Each call is a
// complete gesture delivered at once, outside or inside a frame:
//   Click   = enter, down, select, up, click, exit
//   Press   = enter, down, select        Release = up, exit
//   Drag    = down, begin drag, drag, end drag, up
// and a finger that stays down across frames (a held stick):
//   DragStart = down, begin drag, drag     DragMove = drag     DragEnd = end drag, up
// `delta` is the motion of that one drag event.
// Returns false (with a warning) when the object is missing or inactive.
#include <string_view>

#include "engine/core/math.h"
#include "engine/ui/pointer_event.h"

namespace engine {

class Engine;
class GameObject;

struct Pointer {
  static bool Click(Engine& engine, std::string_view path);
  static bool Press(Engine& engine, std::string_view path);
  static bool Release(Engine& engine, std::string_view path);
  static bool Drag(Engine& engine, std::string_view path, Vec2 delta);
  static bool Click(GameObject& object);
  static bool Press(GameObject& object);
  static bool Release(GameObject& object);
  static bool Drag(GameObject& object, Vec2 delta);
  static bool DragStart(Engine& engine, std::string_view path, Vec2 delta);
  static bool DragMove(Engine& engine, std::string_view path, Vec2 delta);
  static bool DragEnd(Engine& engine, std::string_view path);
  static bool DragStart(GameObject& object, Vec2 delta);
  static bool DragMove(GameObject& object, Vec2 delta);
  static bool DragEnd(GameObject& object);
  /// Delivers one event, bubbling from `target` up its parents; true when someone took it.
  static bool Send(GameObject& target, PointerEventKind kind, PointerEventData& data);
};

}  // namespace engine
