#include "client/combat/weaponinventory.h"

#include <gtest/gtest.h>

#include <memory>

#include "player_fixture.h"

namespace ferrox::combat::testing {
namespace {

/// Stands in for a weapon: records what reaches it and, as the firearms do,
/// adds its reserve to the inventory's store when it first starts.
class Recorder : public engine::Cloneable<Recorder, engine::Behaviour> {
 public:
  // Shared: the scene outlives the fixture's own members.
  std::shared_ptr<std::vector<std::string>> log;
  weaponinventory* inventory = nullptr;
  int ammo = 0;

  void Awake() override {
    RegisterMessage("doRetract", [this](const engine::ParamArr&) { Log("doRetract"); });
    RegisterMessage("doNormal", [this](const engine::ParamArr&) { Log("doNormal"); });
    RegisterMessage("pickAmmo", [this](const engine::ParamArr& a) {
      ammo = a.at(0).AsInt();
      Log("pickAmmo " + std::to_string(ammo));
    });
  }
  void Start() override {
    Log("start");
    inventory->InitCurrentWeaponAmmo(ammo);
  }
  void OnEnable() override { Log("on"); }
  void OnDisable() override { Log("off"); }

 private:
  void Log(const std::string& what) { log->push_back(gameObject().name() + " " + what); }
};

class InventoryTest : public PlayerFixture {
 protected:
  std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
  weaponinventory* inv = nullptr;
  std::vector<engine::GameObject*> guns;
  engine::Text* label = nullptr;
  engine::GameObject* cross = nullptr;

  /// Three weapons: a rifle (200 in reserve), a shovel (no ammunition) and a pistol (50).
  void Build() {
    auto scope = s.DeferLifecycle();
    engine::GameObject& root = s.CreateObject("playerController");
    inv = &root.AddComponent<weaponinventory>();
    inv->switchtime = 0.2f;
    label = &s.CreateObject("AmmoLabel").AddComponent<engine::Text>();
    cross = &s.CreateObject("Crosshair");
    inv->ammotext = label;
    inv->crosshair = cross->handle();
    const std::pair<const char*, int> kit[] = {{"rifle", 200}, {"shovel", -1}, {"pistol", 50}};
    for (const auto& [name, ammo] : kit) {
      engine::GameObject& g = s.CreateObject(name);
      g.SetParent(&root, false);
      g.SetActive(guns.empty());  // the rig keeps the unselected ones put away
      auto& r = g.AddComponent<Recorder>();
      r.log = log;
      r.inventory = inv;
      r.ammo = ammo;
      inv->weapons.push_back(g.handle());
      guns.push_back(&g);
    }
  }
  std::vector<std::string> Take() { return std::exchange(*log, {}); }
};

using Log = std::vector<std::string>;

TEST_F(InventoryTest, SwitchRetractsThenDeactivatesAndReadiesAgainWithDoNormal) {
  Build();
  eng.Step(dt);
  EXPECT_EQ(Take(), (Log{"rifle on", "rifle start"}));
  EXPECT_FALSE(guns[1]->activeSelf());
  EXPECT_FALSE(guns[2]->activeSelf());

  ASSERT_TRUE(inv->SelectWeapon(2));
  EXPECT_EQ(Take(), (Log{"rifle doRetract"}));
  EXPECT_FALSE(inv->SelectWeapon(1));  // one switch at a time
  Frames(2);
  EXPECT_TRUE(guns[0]->activeSelf());  // still putting the rifle away
  ASSERT_TRUE(Until([&] { return !inv->switching(); }, 1));
  eng.Step(dt);
  // The pistol's first time out: it starts and readies itself, no "doNormal".
  EXPECT_EQ(Take(), (Log{"rifle off", "pistol on", "pistol start"}));
  EXPECT_EQ(inv->currentweapon.Get(), guns[2]);

  ASSERT_TRUE(inv->SelectWeapon(0));
  ASSERT_TRUE(Until([&] { return !inv->switching(); }, 1));
  EXPECT_EQ(Take(), (Log{"pistol doRetract", "pistol off", "rifle on", "rifle doNormal"}));

  EXPECT_FALSE(inv->SelectWeapon(0));  // already out
  EXPECT_FALSE(inv->SelectWeapon(3));
  inv->canswitch = false;  // a reload is running
  EXPECT_FALSE(inv->SelectWeapon(1));
  eng.input().PressButton("SwitchWeapon");
  eng.Step(dt);
  eng.input().ReleaseButton("SwitchWeapon");
  EXPECT_TRUE(Take().empty());
  inv->canswitch = true;
  eng.input().PressButton("SwitchWeapon");
  eng.Step(dt);
  eng.input().ReleaseButton("SwitchWeapon");
  EXPECT_EQ(Take(), (Log{"rifle doRetract"}));
}

TEST_F(InventoryTest, HideFlagPutsTheWeaponAwayAndBringsItBackReadied) {
  Build();
  eng.Step(dt);
  Take();
  inv->hideweapons = true;
  eng.Step(dt);
  EXPECT_FALSE(guns[0]->activeSelf());
  inv->hideweapons = false;
  eng.Step(dt);
  EXPECT_TRUE(guns[0]->activeSelf());
  EXPECT_EQ(Take(), (Log{"rifle off", "rifle on", "rifle doNormal"}));
}

TEST_F(InventoryTest, StoredReserveIsCreatedOnFirstUseAndMinusOneEmptiesTheLabel) {
  Build();
  EXPECT_EQ(inv->StoredAmmo(0), 0);
  eng.Step(dt);
  EXPECT_EQ(inv->StoredAmmo(0), 200);
  inv->currentammo = 20;
  eng.Step(dt);
  EXPECT_EQ(label->text(), "20 / 200");
  inv->UpdateCurrentWeaponAmmo(185);
  eng.Step(dt);
  EXPECT_EQ(label->text(), "20 / 185");

  ASSERT_TRUE(inv->SelectWeapon(1));
  ASSERT_TRUE(Until([&] { return !inv->switching(); }, 1));
  eng.Step(dt);
  EXPECT_EQ(inv->StoredAmmo(1), -1);
  EXPECT_EQ(label->text(), "");
  EXPECT_EQ(inv->StoredAmmo(0), 185);  // each weapon keeps its own
  EXPECT_EQ(inv->StoredAmmo(2), 0);    // not yet out

  inv->showAIM(false);
  EXPECT_FALSE(cross->activeSelf());
  inv->showAIM(true);
  EXPECT_TRUE(cross->activeSelf());
}

TEST_F(InventoryTest, PickUpsRaiseTheStoredReserveAndReachTheWeaponOnceItIsReadied) {
  Build();
  eng.Step(dt);
  Take();
  ASSERT_TRUE(inv->PickAmmo(0, 30));
  EXPECT_EQ(inv->StoredAmmo(0), 230);
  EXPECT_EQ(Take(), (Log{"rifle pickAmmo 230"}));

  EXPECT_FALSE(inv->PickAmmo(0, 0));
  EXPECT_FALSE(inv->PickAmmo(5, 10));

  // The pistol has not been out yet: its own 50 join the 10 picked up when it starts.
  ASSERT_TRUE(inv->PickAmmo(2, 10));
  EXPECT_TRUE(Take().empty());
  ASSERT_TRUE(inv->SelectWeapon(2));
  ASSERT_TRUE(Until([&] { return !inv->switching(); }, 1));
  Frames(2);
  EXPECT_EQ(Take(), (Log{"rifle doRetract", "rifle off", "pistol on", "pistol start", "pistol pickAmmo 60"}));
  EXPECT_EQ(guns[2]->GetComponent<Recorder>()->ammo, 60);

  // Picked up for the put-away rifle: it hears of it when it comes back.
  ASSERT_TRUE(inv->PickAmmo(0, 5));
  ASSERT_TRUE(inv->SelectWeapon(0));
  ASSERT_TRUE(Until([&] { return !inv->switching(); }, 1));
  Frames(2);
  EXPECT_EQ(Take(), (Log{"pistol doRetract", "pistol off", "rifle on", "rifle doNormal", "rifle pickAmmo 235"}));

  // The shovel has nothing to pick up.
  ASSERT_TRUE(inv->SelectWeapon(1));
  ASSERT_TRUE(Until([&] { return !inv->switching(); }, 1));
  Frames(2);
  EXPECT_FALSE(inv->PickAmmo(1, 10));
  EXPECT_EQ(inv->StoredAmmo(1), -1);
}

}  // namespace
}  // namespace ferrox::combat::testing
