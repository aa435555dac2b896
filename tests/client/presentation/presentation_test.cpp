// The presentation helpers in a running engine: list height, light flicker,
// the animator-state sound and the member-setting action on scene data.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "client/core/file_log.h"
#include "client/presentation/auto_height_injust_compnent.h"
#include "client/presentation/lightflicker.h"
#include "client/presentation/presentation_registration.h"
#include "client/presentation/set_property.h"
#include "engine/animation/animation_data.h"
#include "engine/animation/animator.h"
#include "engine/audio/audio_data.h"
#include "engine/audio/audio_mixer.h"
#include "engine/data/component_registry.h"
#include "engine/data/scene_loader.h"
#include "engine/render/render_data.h"
#include "engine/runtime/engine.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "fsm/action_registry.h"
#include "fsm/actions/builtin.h"
#include "fsm/fsm.h"
#include "fsm/machine.h"
#include "tests/remove_at_exit.h"

namespace ferrox::presentation {
namespace {

using ::testing::HasSubstr;

engine::EngineSettings Settings() {
  engine::EngineSettings s;
  s.dataPath = test::ScratchPath("ferrox_presentation").string();
  return s;
}

// Entries are 300 wide and the list is 320, so a width copied from a child would show up. With
// `image` false the entry has a RectTransform but no Image.
engine::RectTransform& Entry(engine::Scene& s, engine::GameObject& list, const char* name, float h, bool image = true) {
  engine::GameObject& o = s.CreateObject(name, &list);
  auto& r = o.AddComponent<engine::RectTransform>();
  r.sizeDelta = {300, h};
  if (image) o.AddComponent<engine::Image>();
  return r;
}

TEST(AutoHeightTest, ThreeFortyHighEntriesMake135AndTheWidthStays) {
  engine::Engine eng{Settings()};
  auto& s = eng.scene();
  engine::GameObject& list = s.CreateObject("FriendList");
  auto& rect = list.AddComponent<engine::RectTransform>();
  // A height of 10 matches none of the expected results, so the checks pass only once the
  // component has written its own value.
  rect.sizeDelta = {320, 10};
  list.AddComponent<AutoHeightInjustCompnent>();
  for (const char* n : {"A", "B", "C"}) Entry(s, list, n, 40);
  eng.Step(0.02f);
  // Each entry adds its height plus 5: 3 * 40 + 3 * 5 = 135.
  EXPECT_EQ(rect.sizeDelta, engine::Vec2(320, 135));
  // Entries added later count from the next frame on.
  Entry(s, list, "D", 60);
  eng.Step(0.02f);
  // With the fourth entry the sum is 3 * 40 + 60 + 4 * 5 = 200.
  EXPECT_FLOAT_EQ(rect.rect().height, 200);
  // A child without an image leaves the height as it was.
  Entry(s, list, "Divider", 2, false);
  eng.Step(0.02f);
  // Counting the divider would give 182 + 5 * 5 = 207.
  EXPECT_FLOAT_EQ(rect.sizeDelta.y, 200);
}

TEST(LightflickerTest, EachLightReadsItsOwnNoiseRowBetweenTheBounds) {
  engine::Engine eng{Settings()};
  // The Light goes on first, so it is already on the object when Lightflicker is added and can be
  // found as mylight.
  auto make = [&](const char* name) -> std::pair<Lightflicker*, engine::Light*> {
    engine::GameObject& o = eng.scene().CreateObject(name);
    auto* light = &o.AddComponent<engine::Light>();
    return {&o.AddComponent<Lightflicker>(), light};
  };
  auto [f1, l1] = make("Lamp1");
  auto [f2, l2] = make("Lamp2");
  // The fixed rows below are set after this first step, so that a draw made at start-up can't
  // replace them.
  eng.Step(0.05f);
  for (auto* f : {f1, f2}) {
    EXPECT_GE(f->randomintensity, 0);
    EXPECT_LT(f->randomintensity, 6);
    EXPECT_EQ(f->mylight.Get(), f == f1 ? l1 : l2);
  }
  // Fixed rows so the check does not hang on the draw.
  f1->randomintensity = 1.3f;
  f2->randomintensity = 4.6f;
  int apart = 0;
  for (int i = 0; i < 40; ++i) {
    eng.Step(0.05f);
    const float t = engine::Time::time();
    // No bounds are set here, so the defaults apply: 0.5 as the lower one and 2.5 as the upper, a
    // span of 2. Noise of 0.25 gives 0.5 + 2 * 0.25 = 1.0.
    EXPECT_FLOAT_EQ(l1->intensity, 0.5f + 2 * Lightflicker::Noise(1.3f, t));
    EXPECT_FLOAT_EQ(l2->intensity, 0.5f + 2 * Lightflicker::Noise(4.6f, t));
    for (float v : {l1->intensity, l2->intensity}) {
      EXPECT_GE(v, 0.5f);
      EXPECT_LE(v, 2.5f);
    }
    // Adds 1 for a frame in which the two lights differ by more than 0.05, else 0; more than 20 of
    // the 40 frames must count.
    apart += std::abs(l1->intensity - l2->intensity) > 0.05f;
  }
  EXPECT_GT(apart, 20);  // out of step most of the time
  // Noise moves with time: the light does flicker.
  EXPECT_NE(Lightflicker::Noise(1.3f, 0.25f), Lightflicker::Noise(1.3f, 0.75f));
}

// Shared registration for the scene-data tests.
class PresentationSceneTest : public ::testing::Test {
 protected:
  // The registries are process-wide singletons, so filling them once before the suite's first test
  // is enough. It has to happen before Build, which needs the component and action names used in
  // the scene text.
  static void SetUpTestSuite() {
    auto& r = engine::data::ComponentRegistry::Instance();
    engine::data::RegisterAnimationComponents(r);
    engine::data::RegisterAudioComponents(r);
    engine::data::RegisterRenderComponents(r);
    RegisterPresentationComponents(r);
    // Text gets both kinds of member that SetProperty tells apart: "text" goes through a setter
    // and getter pair, "fontSize" is a plain member pointer.
    r.Register<engine::Text>("Text")
        .Custom(
            "text",
            [](engine::Text& t, const nlohmann::json& j, engine::data::LoadContext&) {
              t.SetText(j.get<std::string>());
            },
            [](const engine::Text& t) { return nlohmann::json(t.text()); })
        .Field("fontSize", &engine::Text::fontSize);
    auto& a = fsm::ActionRegistry::Instance();
    fsm::RegisterBuiltinActions(a);
    RegisterPresentationActions(a);
    fsm::InstallSceneSupport();
  }
  // Returns void because ASSERT_TRUE needs that. The scope lasts until the function returns, so
  // lifecycle calls wait for the complete scene.
  void Build(const std::string& text) {
    auto scope = eng.scene().DeferLifecycle();
    auto result = engine::data::BuildScene(eng.scene(), nlohmann::json::parse(text), "t");
    ASSERT_TRUE(result.ok()) << result.errors.front();
  }
  // Gives the whole file, including lines from earlier tests, and an empty string when the file
  // can't be opened.
  static std::string LogText() {
    std::ifstream in(FileLog::instance().path());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  engine::Engine eng{Settings()};
};

TEST_F(PresentationSceneTest, PlaySoundScriptPlaysAtTheMainCameraOnStateEntry) {
  // The trigger leads to Fire from any state, and at exitTime 1, after the full 0.3 s, Fire goes
  // back to Idle. Rifle is given no position in the data, so a sound at (1, 2, 3) points to the
  // camera.
  Build(R"({"objects": [
    {"name": "Main Camera", "tag": "MainCamera", "transform": {"position": [1, 2, 3]},
     "components": [{"type": "Camera"}]},
    {"name": "Rifle", "components": [{"type": "Animator", "fields": {"controller": {
      "parameters": [{"name": "fire", "type": "trigger"}],
      "states": [{"name": "Idle"},
                 {"name": "Fire", "length": 0.3,
                  "behaviours": [{"type": "PlaySoundScript", "fields": {"soundClip": {"name": "shot", "length": 0.4}}}]}],
      "transitions": [{"from": "any", "to": "Fire", "conditions": [{"parameter": "fire", "mode": "if"}]},
                      {"from": "Fire", "to": "Idle", "exitTime": 1}]}}}]}]})");
  auto* anim = eng.scene().Find("Rifle")->GetComponent<engine::Animator>();
  eng.Step(0.1f);
  EXPECT_TRUE(eng.audio().Played("shot").empty());
  anim->SetTrigger("fire");
  eng.Step(0.1f);
  auto played = eng.audio().Played("shot");
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0].position, engine::Vec3(1, 2, 3));
  EXPECT_EQ(played[0].source, "One shot audio");
  // Five steps make 0.5 s, longer than Fire's 0.3 s, so the animator is back in Idle and the
  // second trigger is a new entry.
  for (int i = 0; i < 5; ++i) eng.Step(0.1f);  // the state stays, no more sounds
  anim->SetTrigger("fire");
  eng.Step(0.1f);
  // The list still holds the first shot, so 2 means one sound per entry and none from the frames
  // in between.
  EXPECT_EQ(eng.audio().Played("shot").size(), 2u);
}

// The match scene's own lamps and siren, taken from the game's scene file.
TEST_F(PresentationSceneTest, TheMatchScenesLampsFlickerOutOfStepAndItsSirenSoundsAtTheCamera) {
  std::ifstream in(FERROX_SOURCE_DIR "/game/scenes/match.json");
  ASSERT_TRUE(in.good());
  const auto scene = nlohmann::json::parse(in, nullptr, true, /*ignore_comments=*/true);
  // The main camera is the own role's; here one stands where a role might.
  nlohmann::json picked = {{"objects", nlohmann::json::array({nlohmann::json::parse(R"(
    {"name": "Main Camera", "tag": "MainCamera", "transform": {"position": [0, 30, -45]},
     "components": [{"type": "Camera"}]})")})}};
  // Only top-level objects are compared by name; the four lamps come along as children inside
  // "Lamps". The count of 3 below is the camera plus these two.
  for (const auto& o : scene["objects"])
    if (o["name"] == "Lamps" || o["name"] == "Siren") picked["objects"].push_back(o);
  ASSERT_EQ(picked["objects"].size(), 3u);
  Build(picked.dump());
  std::vector<engine::Light*> lights;
  for (const char* name : {"Lamps/Lamp1", "Lamps/Lamp2", "Lamps/Lamp3", "Lamps/Lamp4"}) {
    engine::GameObject* o = eng.scene().Find(name);
    ASSERT_NE(o, nullptr) << name;
    ASSERT_NE(o->GetComponent<Lightflicker>(), nullptr) << name;
    lights.push_back(o->GetComponent<engine::Light>());
  }
  auto* siren = eng.scene().Find("Siren")->GetComponent<engine::Animator>();
  int unequal = 0, frames = 0;
  float first = -1;
  bool changed = false;
  // The quiet state takes 45 / 0.25 = 180 frames. The cap of 200 frames, or 50 s, ends the loop
  // when the siren never sounds.
  while (eng.audio().Played("siren").empty() && frames < 200) {
    eng.Step(0.25f);
    ++frames;
    bool same = true;
    for (auto* l : lights) {
      EXPECT_GE(l->intensity, 0.6f);
      EXPECT_LE(l->intensity, 1.4f);
      same = same && std::abs(l->intensity - lights[0]->intensity) < 1e-3f;
    }
    unequal += !same;
    if (first < 0) first = lights[0]->intensity;
    // Needed beside the unequal count: lamps with different but constant intensities would pass
    // that one.
    changed = changed || std::abs(lights[0]->intensity - first) > 1e-3f;
  }
  EXPECT_TRUE(changed);
  EXPECT_GT(unequal, frames / 2);
  // The siren's quiet state lasts 45 s, then it sounds once at the camera.
  EXPECT_NEAR(engine::Time::time(), 45, 0.5);
  auto played = eng.audio().Played("siren");
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0].position, engine::Vec3(0, 30, -45));
  // Twenty steps are 5 s, enough to leave the sounding state; the count must still be 1, so the
  // return to quiet makes no sound.
  for (int i = 0; i < 20; ++i) eng.Step(0.25f);  // back to quiet after 4 s
  EXPECT_EQ(eng.audio().Played("siren").size(), 1u);
  siren->SetTrigger("sound");  // what the match flow sets at a round's start
  eng.Step(0.05f);
  EXPECT_EQ(eng.audio().Played("siren").size(), 2u);
}

// The four actions in Set run in order. The good write of fontSize 20 comes before the bad one
// with "big", so 20 at the end shows that the failed write left the field alone. Only the first
// action names its component; the others give just the object.
constexpr const char* kSetPropertyScene = R"({"objects": [
  {"name": "Label", "components": [{"type": "Text", "fields": {"text": "old", "fontSize": 14}}]},
  {"name": "Lamp", "components": [{"type": "Light", "fields": {"intensity": 1}},
                                  {"type": "Lightflicker"}]},
  {"name": "Panel", "machines": [{"name": "Setter", "start": "Set",
    "variables": [{"name": "caption", "type": "string", "value": "Ready"},
                  {"name": "size", "type": "int", "value": 20},
                  {"name": "word", "type": "string", "value": "big"},
                  {"name": "bright", "type": "float", "value": 0.25}],
    "states": [
      {"name": "Set", "actions": [
        {"type": "SetProperty", "targetProperty": {"object": {"ref": "Label"}, "component": "Text", "property": "text", "value": {"var": "caption"}}},
        {"type": "SetProperty", "targetProperty": {"object": {"ref": "Label"}, "property": "fontSize", "value": {"var": "size"}}},
        {"type": "SetProperty", "targetProperty": {"object": {"ref": "Label"}, "property": "colour", "value": [1, 0, 0]}},
        {"type": "SetProperty", "targetProperty": {"object": {"ref": "Label"}, "property": "fontSize", "value": {"var": "word"}}}],
       "transitions": {"FINISHED": "Follow"}},
      {"name": "Follow", "actions": [
        {"type": "SetProperty", "everyFrame": true,
         "targetProperty": {"object": {"ref": "Lamp"}, "property": "maxFlickerIntensity", "value": {"var": "bright"}}}]}]}]}]})";

TEST_F(PresentationSceneTest, SetPropertyOnAPropertyAFieldAMissingMemberAndAWrongType) {
  // The log may hold text from earlier tests, so its size is taken before Build and only what
  // follows is searched. A missing file counts as 0.
  const auto before =
      std::filesystem::exists(FileLog::instance().path()) ? std::filesystem::file_size(FileLog::instance().path()) : 0;
  Build(kSetPropertyScene);
  eng.Step(0.05f);
  auto* label = eng.scene().Find("Label")->GetComponent<engine::Text>();
  EXPECT_EQ(label->text(), "Ready");  // a property (registered setter)
  EXPECT_EQ(label->fontSize, 20);     // a field; the wrong-typed write after it changed nothing
  const std::string log = LogText().substr(before);
  EXPECT_THAT(log, HasSubstr("Log--->exception:no property or field \"colour\" on any component of \"Label\""));
  // The message names the scene "runtime" and not the "t" that Build passes, since the write comes
  // from an action in play.
  EXPECT_THAT(log, HasSubstr("Log--->exception:scene \"runtime\", object \"Label\", Text: field \"fontSize\": "
                             "expected an integer, got \"big\""));
  // The failures did not stop the machine: its state finished and moved on.
  fsm::Machine* m = fsm::Fsm::Find(*eng.scene().Find("Panel"), "Setter");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->ActiveStateName(), "Follow");

  // Every frame: the field follows the variable.
  eng.Step(0.05f);
  auto* flicker = eng.scene().Find("Lamp")->GetComponent<Lightflicker>();
  EXPECT_FLOAT_EQ(flicker->maxFlickerIntensity, 0.25f);
  // Follow was entered before this change, so only a write repeated in later frames can carry 3.0
  // into the field; a write on entry alone would leave 0.25.
  m->Variables().Find("bright")->value = 3.0f;
  eng.Step(0.05f);
  EXPECT_FLOAT_EQ(flicker->maxFlickerIntensity, 3.0f);
}

TEST_F(PresentationSceneTest, PropertiesComeBeforeFieldsAcrossComponents) {
  // "intensity" is a field of Light; the flicker's bounds are fields too, so
  // register a second type with "intensity" as a property to see which wins.
  struct Dimmer : engine::Cloneable<Dimmer, engine::Behaviour> {
    float level = 0;
  };
  // Only a setter is given, and nothing here takes the type out of the shared registry after the
  // test.
  engine::data::ComponentRegistry::Instance().Register<Dimmer>("Dimmer").Custom(
      "intensity", [](Dimmer& d, const nlohmann::json& j, engine::data::LoadContext&) { d.level = j.get<float>(); });
  engine::GameObject& lamp = eng.scene().CreateObject("Lamp");
  // Light is added first, so taking the first component with a matching member would change it
  // instead of the dimmer.
  auto& light = lamp.AddComponent<engine::Light>();
  auto& dimmer = lamp.AddComponent<Dimmer>();
  SetProperty action;
  std::string error;
  fsm::BindScope none;
  ASSERT_TRUE(action.targetProperty.FromJson(
      nlohmann::json::parse(R"({"object": {"ref": "Lamp"}, "property": "intensity", "value": 0.75})"), none, error))
      << error;
  action.targetProperty.object.Set(lamp.handle());
  // Called directly, the action passes a failure on as an exception, as the last check shows; run
  // by a machine, as in the test above, it ends as a log line.
  action.DoSetProperty();
  EXPECT_FLOAT_EQ(dimmer.level, 0.75f);
  EXPECT_FLOAT_EQ(light.intensity, 1);
  // A missing target is an error too.
  action.targetProperty.object.Set(fsm::GameObjectRef());
  EXPECT_THROW(action.DoSetProperty(), std::runtime_error);
}

}  // namespace
}  // namespace ferrox::presentation
