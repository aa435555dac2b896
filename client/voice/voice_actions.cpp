/*
 * Lets a scene's state machine start and stop voice and decide who talks in which group. A camp
 * number, which the camp action can derive from the player's published side, is turned into an
 * audio group and handed to the recorder and the voice client. Actions that need the voice network
 * look it up through the helpers below and log a room error when there is none. Button handlers
 * outlive the entry that wired them, so they hold component handles instead of pointers and check
 * them on every click.
 */
#include "client/voice/voice_actions.h"

#include "client/core/debug_tool.h"
#include "client/session/role_spawn.h"
#include "client/session/room_connection.h"
#include "client/spawn/side_choice.h"
#include "client/voice/audio_clip_camp_type.h"
#include "client/voice/voice_network.h"
#include "client/voice/voice_recorder.h"
#include "client/voice/voice_speaker.h"
#include "client/voice/war_audio_mananger.h"
#include "engine/runtime/engine.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"
#include "engine/ui/event_trigger_listener.h"

namespace ferrox::voice {
namespace {

// The owner's own engine comes first, because a process may run several engines; the current
// engine serves only an action without an owner.
VoiceNetwork* NetworkOf(const fsm::Action& a) {
  if (engine::GameObject* o = a.Owner()) return VoiceNetwork::For(o->scene().engine());
  engine::Engine* e = engine::Engine::CurrentOrNull();
  return e ? VoiceNetwork::For(*e) : nullptr;
}

// Meant for entry code, where one log line is enough; per-frame code calls NetworkOf so that a
// missing network is not logged every frame.
VoiceNetwork* RequireNetwork(const fsm::Action& a) {
  VoiceNetwork* n = NetworkOf(a);
  if (!n) DebugTool::RoomError(a.Location() + ": this scene has no VoiceNetwork; add one to an object of the scene");
  return n;
}

}  // namespace

void FerroxVoiceStartupAction::OnEnter() {
  // Finishing first means the action is also done when the network is missing and the code returns
  // early.
  Finish();
  VoiceNetwork* n = RequireNetwork(*this);
  if (!n) return;
  // Must precede the enabling of a recorder: VoiceRecorder::SetEnabled reads this flag and would
  // otherwise transmit with no button pressed.
  n->settings.autoTransmit = false;
  if (toStartup.Get())
    VoiceStartup(n);
  else
    VoiceStop(n);
}

void FerroxVoiceExit::OnEnter() {
  Finish();
  if (VoiceNetwork* n = RequireNetwork(*this)) n->client().Disconnect();
}

// Only the template is required; without a talk button OnEnter just skips the wiring.
std::string FerroxVoiceInstancAction::ErrorCheck() {
  return voiceButtonTemplate.IsSet() ? "" : "voiceButtonTemplate not set";
}

void FerroxVoiceInstancAction::OnEnter() {
  session::RoomConnection* conn = session::ConnectionOf(*this);
  engine::GameObject* tmpl = voiceButtonTemplate.Get().Get();
  // Stays null without a connection, and the steps below still run: both component handles are
  // empty, the button handlers do nothing, and the client still gets its global group.
  engine::GameObject* spawned = nullptr;
  if (!conn) {
    DebugTool::RoomError(Location() + ": no room connection in this game; the voice object cannot be spawned");
  } else {
    // Remote players spawn their copies of ours from the same template.
    if (tmpl) conn->session().AddRemoteTemplate(tmpl->name(), *tmpl);
    spawned = session::FerroxInstantiate(conn->session(), tmpl, engine::Vec3(0, 0, 0), engine::Quat(1, 0, 0, 0), 0, {});
  }
  recordObj = engine::GameObjectHandle(spawned);

  // Camp 1 gives group 50 and camp 2 gives 70; a value such as 5 keeps the group of the last
  // entry, or 0 on the first.
  groupid = GroupOfCamp(campType.Get(), groupid);
  rec = engine::ComponentHandle<VoiceRecorder>(spawned ? spawned->GetComponent<VoiceRecorder>() : nullptr);
  speak = engine::ComponentHandle<VoiceSpeaker>(spawned ? spawned->GetComponent<VoiceSpeaker>() : nullptr);

  if (engine::GameObject* button = audioButtonSpeak.Get().Get()) {
    auto& relay = engine::EventTriggerListener::Get(*button);
    // The handler is assigned, so entering the state again points the button at the newly spawned
    // recorder.
    relay.onDown = [r = rec](engine::GameObject&, engine::PointerEventData&) {
      if (VoiceRecorder* v = r.Get()) v->SetTransmit(true);
    };
    relay.onUp = [r = rec](engine::GameObject&, engine::PointerEventData&) {
      if (VoiceRecorder* v = r.Get()) v->SetTransmit(false);
    };
  }
  if (VoiceRecorder* r = rec.Get()) {
    r->SetEnabled(true);
    r->SetAudioGroup(groupid);
  } else if (spawned) {
    DebugTool::RoomError(Location() + ": the voice object \"" + spawned->name() + "\" carries no VoiceRecorder");
  }
  if (VoiceNetwork* n = RequireNetwork(*this)) n->client().SetGlobalAudioGroup(groupid);
}

void FerroxVoiceInstancAction::OnUpdate() {
  const VoiceNetwork* n = NetworkOf(*this);
  const bool joined = n && n->isJoined();
  const VoiceRecorder* r = rec.Get();
  const VoiceSpeaker* s = speak.Get();
  // IsTransmitting tells only that the recorder is enabled and the button is down, so the joined
  // check keeps other sounds untouched while nothing can be sent.
  if (joined && ((r && r->IsTransmitting()) || (s && s->IsPlaying())))
    if (engine::GameObject* o = Owner()) SetOtherSoundsVolume(o->scene(), volumn.Get());
}

// OnEnter calls this too, so a side that is already published finishes the action on entry;
// otherwise it polls silently each frame.
void FerroxVoiceCampAction::OnUpdate() {
  session::RoomConnection* conn = session::ConnectionOf(*this);
  if (!conn || !conn->client().inRoom()) return;
  const auto side = spawn::PublishedSide(conn->client(), conn->client().actorNumber());
  if (!side) return;
  const auto camp = *side == spawn::Side::German ? AudioClipCampType::Germany : AudioClipCampType::America;
  // Stored before Finish so that what follows the action can read it; with no variable bound the
  // action still finishes.
  if (fsm::Variable* v = campVariable.Get()) v->value = int(camp);
  Finish();
}

void FerroxAudioGroupAction::OnEnter() {
  Finish();
  // An unset audioButton switches the whole action off, with no error logged.
  if (!audioButton.Get().Get()) return;
  VoiceNetwork* n = RequireNetwork(*this);
  groupid = GroupOfCamp(campType.Get(), groupid);
  engine::GameObject* who = character.Get().Get();
  rec = engine::ComponentHandle<VoiceRecorder>(who ? who->GetComponent<VoiceRecorder>() : nullptr);
  // The handlers capture this copy because groupid may change on a later entry, while they run
  // long after this one.
  const std::uint8_t group = groupid;
  const engine::ComponentHandle<VoiceNetwork> net(n);
  if (engine::GameObject* b = audioButtonSpeek.Get().Get())
    engine::EventTriggerListener::Get(*b).onClick = [r = rec, net, group](engine::GameObject&,
                                                                          engine::PointerEventData&) {
      if (VoiceNetwork* v = net.Get()) v->client().ChangeAudioGroups({}, {});
      if (VoiceRecorder* x = r.Get()) {
        x->SetAudioGroup(group);
        x->SetTransmit(true);
      }
    };
  if (engine::GameObject* b = audioButtonSilent.Get().Get())
    engine::EventTriggerListener::Get(*b).onClick = [r = rec, net, group](engine::GameObject&,
                                                                          engine::PointerEventData&) {
      // Talking here is a toggle: it lasts from a click on the talk button until this one, not
      // just while a button is held.
      if (VoiceRecorder* x = r.Get()) x->SetTransmit(false);
      if (VoiceNetwork* v = net.Get()) v->client().SetGlobalAudioGroup(group);
    };
  if (VoiceRecorder* r = rec.Get())
    r->SetEnabled(true);
  else
    DebugTool::RoomError(Location() + ": \"character\" carries no VoiceRecorder");
  if (n) n->client().SetGlobalAudioGroup(groupid);
}

}  // namespace ferrox::voice
