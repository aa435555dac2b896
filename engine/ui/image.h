#pragma once
// Image (a sprite by name) and RawImage (a texture by name): headless, they
// keep what would be drawn so behaviours and bots can read it back.
#include <string>

#include "engine/scene/component.h"
#include "engine/ui/graphic.h"

namespace engine {

class Image : public Cloneable<Image, Graphic> {
 public:
  enum class Type { Simple, Sliced, Tiled, Filled };
  std::string sprite;
  Type type = Type::Simple;
  float fillAmount = 1;
  bool preserveAspect = false;
};

class RawImage : public Cloneable<RawImage, Graphic> {
 public:
  std::string texture;
  Rect uvRect{0, 0, 1, 1};
};

}  // namespace engine
