#pragma once
// The machine actions of voice: start and stop the voice connection, make
// the player's voice object and wire push-to-talk, and the talk and silence
// buttons. Each acts on its state's entry on the voice network of the
// engine its machine runs in.
#include <cstdint>

#include "engine/core/handle.h"
#include "fsm/action.h"
#include "fsm/object_ref.h"
#include "fsm/param.h"

namespace ferrox::voice {

class VoiceRecorder;
class VoiceSpeaker;

/// Turns auto-transmit off, then VoiceStartup when `toStartup`, else VoiceStop.
class FerroxVoiceStartupAction : public fsm::Action {
 public:
  fsm::Param<bool> toStartup{false};

  void Params(fsm::ParamList& p) override { p("toStartup", toStartup); }
  void OnEnter() override;
};

/// Disconnects the voice client, whatever the settings say.
class FerroxVoiceExit : public fsm::Action {
 public:
  void OnEnter() override;
};

/// Spawns the voice object through the room service, wires the talk button
/// (press: transmit, release: stop), puts recorder and global group in the
/// camp's group, and every frame while talking or hearing (joined) turns the
/// other sounds down to `volumn`.
class FerroxVoiceInstancAction : public fsm::Action {
 public:
  fsm::Param<fsm::GameObjectRef> audioButtonSpeak;
  fsm::Param<fsm::GameObjectRef> voiceButtonTemplate;
  fsm::Param<int> campType{0};
  fsm::Param<float> volumn{0.1f};
  fsm::Param<fsm::GameObjectRef> audioButtonSilent;  // not used
  fsm::Param<fsm::GameObjectRef> audioButton;        // not used

  std::uint8_t groupid = 0;
  engine::GameObjectHandle recordObj;
  engine::ComponentHandle<VoiceRecorder> rec;
  engine::ComponentHandle<VoiceSpeaker> speak;

  void Params(fsm::ParamList& p) override {
    p("audioButtonSpeak", audioButtonSpeak)("voiceButtonTemplate", voiceButtonTemplate)("campType", campType)(
        "volumn", volumn)("audioButtonSilent", audioButtonSilent)("audioButton", audioButton);
  }
  void OnEnter() override;
  void OnUpdate() override;
  std::string ErrorCheck() override;
};

/// Waits until the room has published this player's side, then stores its
/// camp (AudioClipCampType: 1 American, 2 German) in `campVariable`.
class FerroxVoiceCampAction : public fsm::Action {
 public:
  fsm::VarRef campVariable{fsm::VarKind::Int};

  void Params(fsm::ParamList& p) override { p("campVariable", campVariable); }
  void OnEnter() override { OnUpdate(); }
  void OnUpdate() override;
};

/// With `audioButton` set: a click on `audioButtonSpeek` talks in the camp's
/// group, one on `audioButtonSilent` stops; the recorder is `character`'s.
class FerroxAudioGroupAction : public fsm::Action {
 public:
  fsm::Param<fsm::GameObjectRef> audioButtonSpeek;
  fsm::Param<fsm::GameObjectRef> audioButtonSilent;
  fsm::Param<fsm::GameObjectRef> audioButton;
  fsm::Param<int> campType{0};
  fsm::Param<fsm::GameObjectRef> character;

  std::uint8_t groupid = 0;
  engine::ComponentHandle<VoiceRecorder> rec;

  void Params(fsm::ParamList& p) override {
    p("audioButtonSpeek", audioButtonSpeek)("audioButtonSilent", audioButtonSilent)("audioButton", audioButton)(
        "campType", campType)("character", character);
  }
  void OnEnter() override;
};

}  // namespace ferrox::voice
