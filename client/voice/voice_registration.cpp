/*
 * Ties the voice components and actions to the name strings by which scenes and state machines ask
 * for them. Most component data is registered as plain fields; the settings of VoiceNetwork are a
 * nested object, so they have a hand-written reader and writer that must agree on their keys. The
 * component and action functions are independent of each other and fill separate registries.
 */
#include "client/voice/voice_registration.h"

#include <string>

#include "client/account/action_category.h"
#include "client/voice/voice_actions.h"
#include "client/voice/voice_network.h"
#include "client/voice/voice_recorder.h"
#include "client/voice/voice_speaker.h"
#include "client/voice/war_audio_mananger.h"
#include "engine/data/component_registry.h"
#include "fsm/action_registry.h"

namespace ferrox::voice {

void RegisterVoiceComponents(engine::data::ComponentRegistry& r) {
  r.Register<VoiceNetwork>("VoiceNetwork")
      .Field("serverAddress", &VoiceNetwork::serverAddress)
      .Custom(
          "settings",
          [](VoiceNetwork& v, const nlohmann::json& j, engine::data::LoadContext& ctx) {
            // Anything but an object is reported and leaves all flags at their present values.
            if (!j.is_object()) return ctx.Error("\"settings\" is an object of flags");
            for (const auto& [key, value] : j.items()) {
              // Maps a key to the flag it sets, or to null when unknown. A new flag needs an entry
              // here, in the message below and in the writer, or it cannot be loaded and saved
              // alike.
              bool* flag = key == "autoTransmit"        ? &v.settings.autoTransmit
                           : key == "workInOfflineMode" ? &v.settings.workInOfflineMode
                           : key == "autoConnect"       ? &v.settings.autoConnect
                           : key == "autoDisconnect"    ? &v.settings.autoDisconnect
                                                        : nullptr;
              // One bad entry does not stop the rest: with autoTransmit false and autoConnect 1,
              // the first is applied, the second is reported and autoConnect keeps its default of
              // true. Keys that are absent keep their values too.
              if (!flag || !value.is_boolean()) {
                ctx.Error(
                    "\"settings\": \"" + key +
                    "\" is not a flag (autoTransmit, workInOfflineMode, autoConnect, autoDisconnect: true or false)");
                continue;
              }
              *flag = value.get<bool>();
            }
          },
          [](const VoiceNetwork& v) {
            // Writes all four flags, defaults included, under the keys the reader accepts, so
            // saved settings load back unchanged.
            return nlohmann::json{{"autoTransmit", v.settings.autoTransmit},
                                  {"workInOfflineMode", v.settings.workInOfflineMode},
                                  {"autoConnect", v.settings.autoConnect},
                                  {"autoDisconnect", v.settings.autoDisconnect}};
          });
  // Only the source comes from scene data; enabling, transmitting and the audio group are set at
  // run time by the voice actions.
  r.Register<VoiceRecorder>("VoiceRecorder").Field("source", &VoiceRecorder::source);
  r.Register<VoiceSpeaker>("VoiceSpeaker");
  r.Register<WarSpeakCompnent>("WarSpeakCompnent");
  r.Register<WarAudioMananger>("WarAudioMananger").Field("volumn", &WarAudioMananger::volumn);
  r.Register<IOSAudioForceToSpeaker>("IOSAudioForceToSpeaker");
}

void RegisterVoiceActions(fsm::ActionRegistry& r) {
  const std::string category(account::kActionCategory);
  r.Register<FerroxVoiceStartupAction>("FerroxVoiceStartupAction", category, "开启或关闭语音连接");
  r.Register<FerroxVoiceExit>("FerroxVoiceExit", category, "断开语音连接");
  r.Register<FerroxVoiceInstancAction>("FerroxVoiceInstancAction", category, "生成语音对象并绑定按住说话按钮");
  r.Register<FerroxVoiceCampAction>("FerroxVoiceCampAction", category, "等待本方阵营并记下语音阵营");
  r.Register<FerroxAudioGroupAction>("FerroxAudioGroupAction", category, "按阵营设置语音分组的说话和静音按钮");
}

}  // namespace ferrox::voice
