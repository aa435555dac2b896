/*
 * Covers the small scene helpers: clearing a list's children, asking whether an object is really
 * active, and keeping an object across scene loads. Destruction is deferred in each case, so the
 * tests step the engine before they look at handles.
 */
#include "client/core/scene_object_util.h"

#include <gtest/gtest.h>

#include "client/core/dont_destory_obj.h"
#include "test_data_dir.h"

namespace ferrox {
namespace {

TEST(SceneObjectUtil, RemoveAllChildDestroysEveryDirectChildAtTheEndOfTheFrame) {
  engine::Engine eng{TestEngineSettings()};
  auto& list = eng.scene().CreateObject("List");
  std::vector<engine::GameObjectHandle> rows;
  for (int i = 0; i < 5; ++i) {
    auto& row = eng.scene().CreateObject("Row" + std::to_string(i), &list);
    eng.scene().CreateObject("Label", &row);
    // Handles can still be asked about an object after its destruction, which a reference could
    // not.
    rows.push_back(row.handle());
  }
  SceneObjectUtil::RemoveAllChild(list);
  EXPECT_EQ(list.childCount(), 5);  // still there until the frame ends
  eng.Step(0.1f);
  EXPECT_EQ(list.childCount(), 0);
  for (const auto& h : rows) EXPECT_FALSE(h.IsAlive());
  // Only the children go; the parent stays usable for new rows.
  EXPECT_TRUE(list.handle().IsAlive());
}

TEST(SceneObjectExtensions, GetActiveMeansActiveInTheHierarchy) {
  engine::Engine eng{TestEngineSettings()};
  auto& root = eng.scene().CreateObject("Root");
  auto& child = eng.scene().CreateObject("Child", &root);
  EXPECT_TRUE(SceneObjectExtensions::GetActive(child));
  root.SetActive(false);
  EXPECT_FALSE(SceneObjectExtensions::GetActive(child));
  // The child's own flag is untouched, so the false result above comes from the inactive parent.
  EXPECT_TRUE(child.activeSelf());
  const engine::GameObjectHandle h = child.handle();
  root.SetActive(true);
  EXPECT_TRUE(SceneObjectExtensions::GetActive(h));
  eng.scene().Destroy(root);
  eng.Step(0.1f);
  // A handle to a destroyed object reads as inactive, so callers need no separate liveness check.
  EXPECT_FALSE(SceneObjectExtensions::GetActive(h));
}

TEST(DontDestoryObj, KeepsItsObjectAcrossSceneLoads) {
  engine::Engine eng{TestEngineSettings()};
  engine::GameObjectHandle kept, dropped;
  eng.RegisterScene("First", [&](engine::Scene& s) {
    kept = s.CreateObject("Keep").handle();
    kept->AddComponent<DontDestoryObj>();
    dropped = s.CreateObject("Drop").handle();
  });
  eng.RegisterScene("Second", [](engine::Scene& s) { s.CreateObject("Other"); });
  eng.LoadScene("First");
  eng.Step(0.1f);
  eng.LoadScene("Second");
  eng.Step(0.1f);
  EXPECT_TRUE(kept.IsAlive());
  // The unmarked object is the control: it shows that the load really cleared the first scene.
  EXPECT_FALSE(dropped.IsAlive());
}

}  // namespace
}  // namespace ferrox
