/*
 * Builds small scenes from JSON text and checks the objects, fields, references and error texts
 * that come out. A test component is registered by name with its fields, and its members are then
 * filled from the data. References between objects are looked up after the objects have been
 * created, so they may point forward. A failed build returns its errors in the result and leaves
 * its objects to be removed on the next step.
 */
#include "engine/data/scene_loader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/data/component_registry.h"
#include "engine/runtime/engine.h"

namespace engine::data {
namespace {

struct Lamp : Cloneable<Lamp, Behaviour> {
  float intensity = 1.5f;
  int count = 3;
  bool on = true;
  std::string label = "lamp";
  Vec3 offset{0, 0, 0};
  Color tint = Color::White();
  GameObjectHandle target;
  ComponentHandle<Lamp> peer;
  // Not registered as a field; a test reads it to tell that a template was not woken and that its
  // copy was woken once.
  int awakeCount = 0;
  void Awake() override { ++awakeCount; }
  // Runs on a copy, whose handles still point at the original's objects. The map turns them into
  // their counterparts in the copy; an empty peer is left as it is.
  void OnCloned(const CloneMap& map) override {
    target = map.Map(target);
    if (Lamp* p = peer.Get()) peer = map.Map(p);
  }
};

class SceneLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry.Register<Lamp>("Lamp")
        .Field("intensity", &Lamp::intensity)
        .Field("count", &Lamp::count)
        .Field("on", &Lamp::on)
        .Field("label", &Lamp::label)
        .Field("offset", &Lamp::offset)
        .Field("tint", &Lamp::tint)
        .Field("target", &Lamp::target)
        .Field("peer", &Lamp::peer);
  }
  // A parse error marks the test as failed but does not stop it. The scope holds lifecycle calls
  // back until the scene is complete, so Awake does not run on half-filled components.
  SceneBuildResult Build(const std::string& text) {
    nlohmann::json doc;
    std::string error;
    EXPECT_TRUE(ParseJsonWithComments(text, doc, error)) << error;
    auto scope = engine.scene().DeferLifecycle();
    return BuildScene(engine.scene(), doc, "test", registry);
  }

  Engine engine;
  ComponentRegistry registry;
};

// Sun refers to Moon, which comes later and is inactive, and Bulb refers to its own child with a
// path that starts at itself.
const char* kScene = R"({
  // a small scene with one template
  "objects": [
    {"name": "World", "tag": "Env", "layer": 3,
     "transform": {"position": [1, 2, 3], "rotation": [0, 90, 0], "scale": [2, 2, 2]},
     "children": [
       {"name": "Sun", "components": [{"type": "Lamp", "fields": {
          "intensity": 2.5, "label": "sun", "offset": [0, 1, 0], "tint": [1, 0.5, 0],
          "target": {"ref": "World/Moon"}, "peer": {"ref": "World/Moon"}}}]},
       {"name": "Moon", "active": false, "components": [{"type": "Lamp", "enabled": false}]}
     ]}
  ],
  "templates": [
    {"name": "Bulb", "components": [{"type": "Lamp", "fields": {"target": {"ref": "./Socket"}, "count": 7}}],
     "children": [{"name": "Socket"}]}
  ]
})";

TEST_F(SceneLoaderTest, BuildsObjectsComponentsAndResolvesReferencesAfterwards) {
  auto r = Build(kScene);
  ASSERT_TRUE(r.ok()) << r.errors.front();
  // World is the single root: its children and the template are not listed.
  ASSERT_EQ(r.roots.size(), 1u);
  GameObject* world = engine.scene().Find("World");
  ASSERT_NE(world, nullptr);
  EXPECT_EQ(world->tag(), "Env");
  EXPECT_EQ(world->layer(), 3);
  EXPECT_EQ(world->transform().localPosition(), Vec3(1, 2, 3));
  EXPECT_NEAR(world->transform().localEulerAngles().y, 90, 1e-3);
  EXPECT_EQ(world->transform().localScale(), Vec3(2, 2, 2));

  Lamp* sun = engine.scene().Find("World/Sun")->GetComponent<Lamp>();
  ASSERT_NE(sun, nullptr);
  EXPECT_FLOAT_EQ(sun->intensity, 2.5f);
  EXPECT_EQ(sun->label, "sun");
  EXPECT_EQ(sun->count, 3);  // missing fields keep their defaults
  EXPECT_TRUE(sun->on);
  // Three numbers are enough for a colour; alpha then becomes 1.
  EXPECT_EQ(sun->tint, (Color{1, 0.5f, 0, 1}));
  // "Moon" comes after "Sun" in the file: references resolve once all exist.
  GameObject* moon = engine.scene().FindIncludingInactive("World/Moon");
  ASSERT_NE(moon, nullptr);
  EXPECT_FALSE(moon->activeSelf());
  EXPECT_EQ(sun->target.Get(), moon);
  EXPECT_EQ(sun->peer.Get(), moon->GetComponent<Lamp>());
  EXPECT_FALSE(moon->GetComponent<Lamp>()->enabled());
}

// A template is built in full, references included, but stays inactive and outside normal lookup,
// so Awake waits for a copy.
TEST_F(SceneLoaderTest, TemplatesNeverLiveAndInstantiateAsCopies) {
  ASSERT_TRUE(Build(kScene).ok());
  GameObject* bulb = FindTemplate(engine.scene(), "Bulb");
  ASSERT_NE(bulb, nullptr);
  EXPECT_FALSE(bulb->activeInHierarchy());
  EXPECT_EQ(engine.scene().Find("Bulb"), nullptr);  // not a live object
  Lamp* original = bulb->GetComponent<Lamp>();
  EXPECT_EQ(original->awakeCount, 0);
  EXPECT_EQ(original->target.Get(), bulb->Find("Socket"));

  GameObject& copy = engine.scene().Instantiate(*bulb);
  // The copy is live at once, though the template it came from is not.
  EXPECT_TRUE(copy.activeInHierarchy());
  Lamp* lamp = copy.GetComponent<Lamp>();
  EXPECT_EQ(lamp->count, 7);
  EXPECT_EQ(lamp->awakeCount, 1);
  EXPECT_EQ(lamp->target.Get(), copy.Find("Socket"));  // remapped into the copy
}

// The messages give the way to the fault: scene, object path with its parents, component position
// counted from 1, and field. Values are held to the field's type, so an int refuses 1.5 and also
// 4294967296, which is 2 to the 32nd, and a bool refuses 1.
TEST_F(SceneLoaderTest, ErrorsNameSceneObjectComponentAndField) {
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"objects": [{"name": "A", "components": [{"type": "Lamp", "fields": {"brightness": 1}}]}]})",
       R"(scene "test", object "A", component 1 "Lamp": unknown field "brightness")"},
      {R"({"objects": [{"name": "A", "children": [{"name": "B", "components": [{"type": "Lamp", "fields": {"count": 1.5}}]}]}]})",
       R"(scene "test", object "A/B", component 1 "Lamp": field "count": expected an integer, got 1.5)"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Lamp", "fields": {"count": 4294967296}}]}]})",
       R"(field "count": integer 4294967296 out of range)"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Lamp", "fields": {"on": 1}}]}]})",
       R"(field "on": expected true or false, got 1)"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Lamp", "fields": {"label": 5}}]}]})",
       R"(component 1 "Lamp": field "label": )"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Lamp", "fields": {"offset": [1, 2]}}]}]})",
       R"(field "offset": expected [x, y, z], got [1,2])"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Lamp", "fields": {"target": {"ref": "Nowhere"}}}]}]})",
       R"(scene "test", object "A", component 1 "Lamp": no object at path "Nowhere")"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Lamp", "fields": {"peer": {"ref": "B"}}}]}, {"name": "B"}]})",
       R"(object "B" has no component of the referenced type)"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Lantern"}]}]})",
       R"(object "A", component 1 "Lantern": unknown component type "Lantern")"},
      {R"({"objects": [{"name": "A", "colour": "red"}]})", R"(scene "test", object "A": unknown key "colour")"},
      {R"({"objects": [{"name": "A", "layer": 40}]})", R"(object "A": "layer" must be an integer 0..31)"},
      {R"({"objects": [{"name": "A", "transform": {"position": [1]}}]})", R"(transform: "position" must be [x, y, z])"},
      {R"({"objects": [{"tag": "x"}]})", R"(scene "test": an object needs a "name")"},
      {R"({"objs": []})", R"(scene "test": unknown key "objs")"},
  };
  for (const auto& c : cases) {
    auto r = Build(c.json);
    ASSERT_FALSE(r.ok()) << c.json;
    // The cases reuse the same object names, so the leftovers must be gone before the next one
    // builds.
    engine.Step(1.0f / 60);  // the failed build's objects go away
    EXPECT_THAT(r.errors, ::testing::Contains(::testing::HasSubstr(c.error)))
        << c.json << "\ngot: " << r.errors.front();
  }
}

TEST_F(SceneLoaderTest, ABrokenSceneLeavesNoLiveObjects) {
  auto r = Build(R"({"objects": [{"name": "Good", "components": [{"type": "Lamp"}]},
                                 {"name": "Bad", "components": [{"type": "Lamp", "fields": {"nope": 1}}]}]})");
  EXPECT_FALSE(r.ok());
  // Good is valid by itself, but one bad object fails the whole build. It is already out of reach
  // of lookup here; the step below completes the removal.
  EXPECT_EQ(engine.scene().Find("Good"), nullptr);
  engine.Step(1.0f / 60);
  EXPECT_EQ(engine.scene().objectCount(), 0u);
}

TEST_F(SceneLoaderTest, FieldsCanBeSetAndReadByNameAtRunTime) {
  ASSERT_TRUE(Build(kScene).ok());
  Lamp* sun = engine.scene().Find("World/Sun")->GetComponent<Lamp>();
  // The type entry is found from the component itself, and fields are then reached by name through
  // it.
  const ComponentTypeBase* type = registry.TypeOf(*sun);
  ASSERT_NE(type, nullptr);
  std::string error;
  EXPECT_TRUE(type->SetField(*sun, "intensity", 0.25, error)) << error;
  EXPECT_FLOAT_EQ(sun->intensity, 0.25f);
  EXPECT_EQ(type->GetField(*sun, "label"), "sun");
  EXPECT_FALSE(type->SetField(*sun, "count", "many", error));
  EXPECT_THAT(error, ::testing::HasSubstr("field \"count\""));
  // Here the path is looked up at once, with no build to finish first.
  EXPECT_TRUE(type->SetField(*sun, "target", nlohmann::json{{"ref", "World"}}, error)) << error;
  EXPECT_EQ(sun->target.Get(), engine.scene().Find("World"));
}

}  // namespace
}  // namespace engine::data
