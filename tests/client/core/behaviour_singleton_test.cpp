/*
 * Checks two kinds of shared instance: a component that is reachable only while it lives in a
 * scene, where the newest one takes over, and a plain object that is made on first use and then
 * kept.
 */
#include "client/core/behaviour_singleton.h"

#include <gtest/gtest.h>

#include "client/core/object_singleton.h"
#include "test_data_dir.h"

namespace ferrox {
namespace {

class AudioManagerLike : public BehaviourSingleton<AudioManagerLike> {};

TEST(BehaviourSingleton, EmptyUntilCreatedThenTheLatestUntilDestroyed) {
  EXPECT_EQ(AudioManagerLike::instance(), nullptr);
  engine::Engine eng{TestEngineSettings()};
  auto& first = eng.scene().CreateObject("A").AddComponent<AudioManagerLike>();
  EXPECT_EQ(AudioManagerLike::instance(), &first);
  auto& holder = eng.scene().CreateObject("B");
  auto& second = holder.AddComponent<AudioManagerLike>();
  EXPECT_EQ(AudioManagerLike::instance(), &second);
  // The first component still exists at this point, but the slot is not handed back to it: once
  // the latest is destroyed, the instance is null.
  eng.scene().Destroy(holder);
  eng.Step(0.1f);
  EXPECT_EQ(AudioManagerLike::instance(), nullptr);  // never dangles
}

TEST(BehaviourSingleton, InactiveObjectRegistersWhenFirstActivated) {
  engine::Engine eng{TestEngineSettings()};
  auto& parent = eng.scene().CreateObject("Parent");
  // The child is not switched off itself; its inactive parent alone is enough to hold back the
  // registration.
  parent.SetActive(false);
  auto& child = eng.scene().CreateObject("Child", &parent);
  auto& b = child.AddComponent<AudioManagerLike>();
  EXPECT_EQ(AudioManagerLike::instance(), nullptr);
  parent.SetActive(true);
  EXPECT_EQ(AudioManagerLike::instance(), &b);
}

struct Store : ObjectSingleton<Store> {
  int value = 7;
};

TEST(ObjectSingleton, OneInstanceCreatedOnFirstUse) {
  Store& a = Store::instance();
  EXPECT_EQ(a.value, 7);
  // Changing the value shows that later calls return this same object and not a fresh one holding
  // 7.
  a.value = 9;
  EXPECT_EQ(&Store::instance(), &a);
  EXPECT_EQ(Store::instance().value, 9);
}

}  // namespace
}  // namespace ferrox
