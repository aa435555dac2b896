/*
 * Stores a label's string and its display settings on top of the colour and fading of Graphic;
 * setting the text notifies nobody.
 */
#pragma once
// Text: a label.
#include <string>

#include "engine/scene/component.h"
#include "engine/ui/graphic.h"

namespace engine {

enum class TextAnchor {
  UpperLeft,
  UpperCenter,
  UpperRight,
  MiddleLeft,
  MiddleCenter,
  MiddleRight,
  LowerLeft,
  LowerCenter,
  LowerRight
};

class Text : public Cloneable<Text, Graphic> {
 public:
  const std::string& text() const { return text_; }
  // Taken by value and moved in, so a temporary string is not copied.
  void SetText(std::string t) { text_ = std::move(t); }
  int fontSize = 14;
  TextAnchor alignment = TextAnchor::UpperLeft;
  bool supportRichText = true;

 private:
  std::string text_;
};

}  // namespace engine
