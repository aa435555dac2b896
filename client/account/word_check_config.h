#pragma once
// Scene-object setting of the word-check service: the deployment's URL lives
// on an object of the first scene (like GameApp's host and port) and is
// handed to the process-wide check settings when the object starts.

#include <string>

#include "engine/scene/behaviour.h"

namespace ferrox::account {

class WordCheckConfig : public engine::Behaviour {
 public:
  /// The word-check service, path "/maskword/maskwords.php", plain HTTP.
  std::string checkUrl = "http://127.0.0.1:8080/maskword/maskwords.php";

  void Awake() override { Apply(); }
  /// Start applies again, so a value set between scene load and the first frame wins.
  void Start() override { Apply(); }
  void Apply() const;
  std::string TypeName() const override { return "WordCheckConfig"; }
};

}  // namespace ferrox::account
