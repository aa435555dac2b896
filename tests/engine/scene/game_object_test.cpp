// Scene objects: handles, hierarchy and finding, transforms, messages by name,
// Instantiate.
#include <gtest/gtest.h>

#include <glm/gtc/epsilon.hpp>

#include "test_support.h"

namespace engine {
namespace {

using ::testing::ElementsAre;
using testing::Journal;
using testing::LogCapture;
using testing::Recorder;

class GameObjectTest : public ::testing::Test {
 protected:
  Journal j;
  Engine eng{testing::TempSettings()};
  Scene& scene() { return eng.scene(); }
};

void ExpectNear(Vec3 a, Vec3 b) {
  // Compares each component separately with a tolerance of 1e-4, since poses pass through
  // quaternion rotation and rarely come out exact.
  EXPECT_TRUE(glm::all(glm::epsilonEqual(a, b, 1e-4f)))
      << a.x << "," << a.y << "," << a.z << " vs " << b.x << "," << b.y << "," << b.z;
}

TEST_F(GameObjectTest, HandleReadsAsNoneAfterDestructionAndSlotReuse) {
  GameObject& a = scene().CreateObject("A");
  auto& r = a.AddComponent<Recorder>(nullptr, "R");
  const GameObjectHandle ha = a.handle();
  const ComponentHandle<Recorder> hr(r);
  EXPECT_EQ(ha.Get(), &a);
  EXPECT_EQ(hr.Get(), &r);
  Destroy(a);
  // Destruction takes effect at the end of a frame, so the object has to go through one step
  // before its slot can be reused.
  eng.Step(0.1f);
  // A new object may take the freed slot; the old handle must not see it.
  GameObject& b = scene().CreateObject("B");
  // Adding a Recorder gives the component slot a chance to be reused too, which tests hr in the
  // same way as ha.
  b.AddComponent<Recorder>(nullptr, "R2");
  EXPECT_EQ(ha.Get(), nullptr);
  EXPECT_EQ(hr.Get(), nullptr);
  EXPECT_FALSE(static_cast<bool>(ha));
  EXPECT_EQ(Value(ha).ToString(), "null");
  EXPECT_EQ(GameObjectHandle().Get(), nullptr);
}

TEST_F(GameObjectTest, FindByNameAndPath) {
  GameObject& canvas = scene().CreateObject("Canvas");
  GameObject& login = scene().CreateObject("Login", &canvas);
  GameObject& ok = scene().CreateObject("OkButton", &login);
  GameObject& hidden = scene().CreateObject("Hidden", &canvas);
  hidden.SetActive(false);

  EXPECT_EQ(canvas.Find("Login/OkButton"), &ok);
  EXPECT_EQ(canvas.Find("Login/Nope"), nullptr);
  EXPECT_EQ(canvas.Find("Hidden"), &hidden) << "child paths find inactive objects";
  EXPECT_EQ(canvas.transform().Find("Login/OkButton"), &ok.transform());
  // Scene-wide find takes a bare name at any depth, a path from a root, or the same path with a
  // leading slash.
  EXPECT_EQ(scene().Find("OkButton"), &ok);
  EXPECT_EQ(scene().Find("Canvas/Login/OkButton"), &ok);
  EXPECT_EQ(scene().Find("/Canvas/Login"), &login);
  EXPECT_EQ(scene().Find("Hidden"), nullptr) << "scene-wide find skips inactive objects";
  EXPECT_EQ(scene().FindIncludingInactive("Hidden"), &hidden);
  EXPECT_EQ(ok.Path(), "Canvas/Login/OkButton");
}

TEST_F(GameObjectTest, ReparentKeepsWorldPoseAndRefusesCycles) {
  LogCapture log;
  GameObject& a = scene().CreateObject("A");
  GameObject& b = scene().CreateObject("B");
  a.transform().SetPosition({10, 0, 0});
  a.transform().SetEulerAngles({0, 90, 0});
  b.transform().SetPosition({10, 0, 5});
  b.SetParent(&a);
  ExpectNear(b.transform().position(), {10, 0, 5});
  // Parent yaw 90: world +z is the parent's local -x.
  ExpectNear(b.transform().localPosition(), {-5, 0, 0});
  // Parenting a under its own child would close a loop, so the call is refused: a keeps its null
  // parent and the log says why.
  a.SetParent(&b);
  EXPECT_EQ(a.parent(), nullptr);
  EXPECT_TRUE(log.Contains("own descendant"));
  // With false the local pose is kept instead of the world pose, so the local position (-5, 0, 0)
  // now reads as the world position.
  b.SetParent(nullptr, false);
  ExpectNear(b.transform().position(), {-5, 0, 0});
  EXPECT_EQ(scene().roots().size(), 2u);
}

TEST_F(GameObjectTest, EulerAnglesApplyZThenXThenY) {
  GameObject& o = scene().CreateObject("O");
  o.transform().SetEulerAngles({0, 90, 0});
  ExpectNear(o.transform().forward(), {1, 0, 0});  // yaw right
  o.transform().SetEulerAngles({90, 0, 0});
  ExpectNear(o.transform().forward(), {0, -1, 0});  // pitch down
  // z first, then x, then y: roll does not move the forward axis.
  o.transform().SetEulerAngles({30, 45, 60});
  // Quaternion products apply from right to left to a vector, so the roll about forward comes
  // first, then pitch, then yaw.
  const Quat expected =
      math::AngleAxis(45, math::Up) * math::AngleAxis(30, math::Right) * math::AngleAxis(60, math::Forward);
  ExpectNear(o.transform().forward(), expected * math::Forward);
  ExpectNear(o.transform().up(), expected * math::Up);
  ExpectNear(o.transform().eulerAngles(), {30, 45, 60});
}

// Receives messages by name and records them.
class Receiver : public Behaviour {
 public:
  Receiver(Journal* j, std::string name) : j_(j), name_(std::move(name)) {}
  void Awake() override {
    // The handler prefixes the owner's name, so the journal shows both who received the message
    // and in what order.
    RegisterMessage("Damage", [this](const ParamArr& a) { j_->push_back(name_ + ":" + a.at(0).ToString()); });
  }

 private:
  Journal* j_;
  std::string name_;
};

class MessageTest : public GameObjectTest {
 protected:
  void SetUp() override {
    root = &scene().CreateObject("Root");
    mid = &scene().CreateObject("Mid", root);
    leaf = &scene().CreateObject("Leaf", mid);
    off = &scene().CreateObject("Off", mid);
    for (GameObject* o : {root, mid, leaf, off}) o->AddComponent<Receiver>(&j, o->name());
    // Deactivated only after its Receiver was added, so the handler is already registered and the
    // silence of this object in the tests comes from its inactive state.
    off->SetActive(false);
  }
  GameObject *root, *mid, *leaf, *off;
};

TEST_F(MessageTest, UpwardsReachesEveryParent) {
  // Delivery starts at the sender and climbs to the root, and the journal order checks that
  // direction.
  EXPECT_TRUE(leaf->SendMessageUpwards("Damage", Value(12.5f), SendMessageOptions::DontRequireReceiver));
  EXPECT_THAT(j, ElementsAre("Leaf:12.5", "Mid:12.5", "Root:12.5"));
}

TEST_F(MessageTest, BroadcastReachesActiveDescendants) {
  // Off is also a child of Mid but is inactive, so it is passed over. Root is above the starting
  // object and hears nothing.
  EXPECT_TRUE(mid->BroadcastMessage("Damage", {Value(3)}));
  EXPECT_THAT(j, ElementsAre("Mid:3", "Leaf:3"));
}

TEST_F(MessageTest, SendReachesOnlyTheObject) {
  EXPECT_TRUE(mid->SendMessage("Damage", Value(1)));
  EXPECT_THAT(j, ElementsAre("Mid:1"));
}

TEST_F(MessageTest, MissingReceiverIsAnErrorOnlyWhenRequired) {
  LogCapture log;
  EXPECT_FALSE(leaf->SendMessageUpwards("Heal", {}, SendMessageOptions::DontRequireReceiver));
  EXPECT_EQ(log.lines.size(), 0u);
  // Called without options, SendMessage requires a receiver: it still returns false, but now logs
  // an error as well.
  EXPECT_FALSE(leaf->SendMessage("Heal"));
  EXPECT_TRUE(log.Contains("SendMessage Heal has no receiver"));
  EXPECT_FALSE(off->SendMessage("Damage", Value(1), SendMessageOptions::DontRequireReceiver))
      << "inactive objects receive no messages";
}

// A component with a reference into its own tree, remapped on Instantiate.
class Holder : public Cloneable<Holder, Behaviour> {
 public:
  int hp = 0;
  GameObjectHandle eye;
  // After copying, eye still refers to the original's child. Mapping it replaces that handle with
  // the matching object in the new tree; without this step the copy would lose its eye when the
  // original is destroyed.
  void OnCloned(const CloneMap& map) override { eye = map.Map(eye); }
};

TEST_F(GameObjectTest, InstantiateDeepCopiesTreeAndComponents) {
  GameObject& t = scene().CreateObject("Soldier");
  GameObject& head = scene().CreateObject("Head", &t);
  GameObject& gun = scene().CreateObject("Gun", &head);
  // Made inactive before its Recorder is added, so neither the original gun nor its copy has any
  // lifecycle entries in the journal.
  gun.SetActive(false);
  t.SetTag("Player");
  t.SetLayer(8);
  head.transform().SetLocalPosition({0, 1.7f, 0});
  auto& holder = t.AddComponent<Holder>();
  holder.hp = 77;
  holder.eye = head.handle();
  head.AddComponent<Recorder>(&j, "head");
  gun.AddComponent<Recorder>(&j, "gun");
  // Drops the entries written while the originals were set up, so what remains below comes from
  // the copies alone.
  j.clear();

  GameObject& copy = Instantiate(t, Vec3{5, 0, 0}, math::Euler(0, 90, 0));
  EXPECT_EQ(copy.name(), "Soldier(Clone)");
  EXPECT_EQ(copy.tag(), "Player");
  EXPECT_EQ(copy.layer(), 8);
  GameObject* chead = copy.Find("Head");
  GameObject* cgun = copy.Find("Head/Gun");
  ASSERT_NE(chead, nullptr);
  ASSERT_NE(cgun, nullptr);
  EXPECT_NE(chead, &head);
  EXPECT_FALSE(cgun->activeSelf());
  // The head sits 1.7 straight above the root, and a yaw about the vertical axis leaves that
  // offset alone, so (5, 0, 0) + (0, 1.7, 0) = (5, 1.7, 0).
  ExpectNear(chead->transform().position(), {5, 1.7f, 0});
  auto* ch = copy.GetComponent<Holder>();
  ASSERT_NE(ch, nullptr);
  EXPECT_NE(ch, &holder);
  EXPECT_EQ(ch->hp, 77);
  EXPECT_EQ(ch->eye.Get(), chead) << "references into the copied tree point at the copies";
  EXPECT_THAT(j, ElementsAre("head.Awake", "head.OnEnable")) << "the inactive gun copy waits";
  EXPECT_EQ(cgun->GetComponent<Recorder>()->label(), "gun");

  // The copy is independent of the original.
  Destroy(t);
  // Lets the destruction take effect, so the checks below run with the original tree gone. The
  // copy must keep both recorders, the one on the inactive gun included.
  eng.Step(0.1f);
  EXPECT_TRUE(copy.handle().IsAlive());
  EXPECT_EQ(copy.GetComponentsInChildren<Recorder>(true).size(), 2u);
}

TEST_F(GameObjectTest, InstantiateSkipsComponentsWithoutCloneAndSaysSo) {
  LogCapture log;
  GameObject& t = scene().CreateObject("T");
  // A plain Behaviour does not derive from Cloneable, so the object itself is copied but this
  // component is left out with a warning.
  t.AddComponent<Behaviour>();
  GameObject& copy = Instantiate(t);
  EXPECT_TRUE(copy.components().empty());
  EXPECT_TRUE(log.Contains("Cloneable", LogLevel::Warning));
}

TEST_F(GameObjectTest, GetComponentsInChildrenSkipsInactiveUnlessAsked) {
  GameObject& p = scene().CreateObject("P");
  GameObject& c = scene().CreateObject("C", &p);
  p.AddComponent<Recorder>(nullptr, "p");
  c.AddComponent<Recorder>(nullptr, "c");
  c.SetActive(false);
  EXPECT_EQ(p.GetComponentsInChildren<Recorder>().size(), 1u);
  EXPECT_EQ(p.GetComponentsInChildren<Recorder>(true).size(), 2u);
  // The search begins at the object itself, so it returns c's own Recorder and not the parent's,
  // even though c is inactive.
  EXPECT_EQ(c.GetComponentInParent<Recorder>()->label(), "c");
  EXPECT_NE(scene().FindObjectOfType<Recorder>(), nullptr);
}

}  // namespace
}  // namespace engine
