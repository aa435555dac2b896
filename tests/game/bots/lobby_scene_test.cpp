// The shipped lobby scene loads clean, holds every screen the lobby bot reads,
// and its list rows (copies of one template) can be told apart.
#include <gtest/gtest.h>

#include <string>

#include "engine/data/scene_library.h"
#include "engine/runtime/engine.h"
#include "engine/scene/scene.h"
#include "engine/ui/input_field.h"
#include "engine/ui/text.h"
#include "client/publisher/toast_utils.h"
#include "client/social/social_request.h"
#include "services/account/name_rules.h"
#include "fsm/project.h"
#include "fsm/runtime.h"
#include "game/bots/engine_bot_view.h"
#include "game/bots/lobby_phase.h"
#include "game/bots/lobby_screens.h"
#include "game/bots/play_session.h"
#include "game/game_types.h"
#include "tests/remove_at_exit.h"

namespace ferrox::bots {
namespace {

// A path below the friend list's rows.
std::string FriendRowsPath(std::string_view below) {
  // The suffix must bring its own leading slash, as in "/#1", because nothing is put between the
  // two parts.
  std::string path(lobby::kFriendRows);
  path += below;
  return path;
}

TEST(LobbyScene, LoadsCleanWithEveryScreenTheBotReads) {
  game::RegisterGameTypes();
  engine::data::SceneLibrary library(FERROX_SOURCE_DIR "/game/scenes");
  std::vector<std::string> errors;
  ASSERT_TRUE(fsm::LoadProjectFile(library.folder() + "/project.json", fsm::Runtime::Instance(), errors));
  engine::Engine eng({.dataPath = ferrox::test::ScratchPath("ferrox-lobby-scene").string()});
  engine::data::SceneBuildResult result;
  // The build runs inside this callback, so result is filled when the scene loads. Until then its
  // error and warning lists are empty and the two loops below would pass without checking
  // anything.
  eng.RegisterScene("lobby", [&](engine::Scene& s) { result = library.Build(s, "lobby"); });
  eng.LoadScene("lobby");
  // Each problem becomes its own non-fatal failure, so one run lists them all.
  for (const auto& e : result.errors) ADD_FAILURE() << e;
  for (const auto& w : result.warnings) ADD_FAILURE() << w;

  EngineBotView view(eng);
  // Only the presence of a label counts here; an empty text passes, a path that does not resolve
  // fails.
  for (auto path : {lobby::kUidLabel, lobby::kFriendIdInput, lobby::kMailTitle, lobby::kMailContent, lobby::kMailInput,
                    lobby::kMyRank, lobby::kMessageText})
    EXPECT_TRUE(view.ReadLabel(path).has_value()) << path;
  EXPECT_EQ(view.Children(lobby::kRankRows).size(), 20u);
  // The globals below are read after this frame on purpose: they are expected to be set once the
  // scene has started, not straight after loading.
  eng.Step(1.0f / 60);
  // Every list variable points into the scene once the lobby has started.
  for (const char* name : {"ApplyFriendIDObject", "FriendList_Parent", "FriendList_Prefab", "NotifyParent",
                           "NotifyPrefab", "MailPanelGameObject", "RankListObject"}) {
    const fsm::Variable* v = fsm::Runtime::Instance().Globals().Find(name);
    ASSERT_NE(v, nullptr) << name;
    const auto* ref = v->As<fsm::GameObjectRef>();
    // Fails both when the variable holds another type (ref is null) and when the reference leads
    // to no object.
    EXPECT_TRUE(ref && ref->Get()) << name;
  }
  EXPECT_FALSE(view.IsShowing(lobby::kNewTag));
  EXPECT_FALSE(view.IsShowing(lobby::kMailPanel));

  // Rows share the template's name: the view numbers them.
  engine::GameObject* list = eng.scene().FindIncludingInactive(lobby::kFriendRows);
  ASSERT_NE(list, nullptr);
  for (const char* nick : {"a", "b", "c"}) {
    // The three rows get the same name on purpose, so only their position and the text of their
    // child differ.
    engine::GameObject& row = eng.scene().CreateObject("FriendItem(Clone)", list);
    eng.scene().CreateObject("NickTxt", &row).AddComponent<engine::Text>().SetText(nick);
  }
  const auto rows = view.Children(lobby::kFriendRows);
  // Exactly three also means the list counted no rows before the loop; the check is fatal because
  // rows[1] is indexed next.
  ASSERT_EQ(rows.size(), 3u);
  // Numbering starts at zero: a, b and c are #0, #1 and #2, so rows[1] is "/#1" and reads "b".
  EXPECT_EQ(rows[1].path, FriendRowsPath("/#1"));
  EXPECT_EQ(view.ReadLabel(rows[1].path + "/NickTxt"), "b");
  // With three rows, #3 is one past the end. It and the non-numeric #x must give no label instead
  // of falling back to some row.
  EXPECT_EQ(view.ReadLabel(FriendRowsPath("/#3/NickTxt")), std::nullopt);
  EXPECT_EQ(view.ReadLabel(FriendRowsPath("/#x")), std::nullopt);
}

// The message window, the client's check before sending and the server hold
// the same number of characters, and a refusal has somewhere to show.
TEST(LobbyScene, ChatWindowHoldsWhatTheServerStoresAndRefusalsShow) {
  game::RegisterGameTypes();
  engine::data::SceneLibrary library(FERROX_SOURCE_DIR "/game/scenes");
  std::vector<std::string> errors;
  ASSERT_TRUE(fsm::LoadProjectFile(library.folder() + "/project.json", fsm::Runtime::Instance(), errors));
  engine::Engine eng({.dataPath = ferrox::test::ScratchPath("ferrox-lobby-chat").string()});
  // The build result is dropped here; the test above is the one that reports its errors and
  // warnings.
  eng.RegisterScene("lobby", [&](engine::Scene& s) { library.Build(s, "lobby"); });
  eng.LoadScene("lobby");
  engine::GameObject* input = eng.scene().FindIncludingInactive(lobby::kMailInput);
  ASSERT_NE(input, nullptr);
  const auto* field = input->GetComponent<engine::InputField>();
  ASSERT_NE(field, nullptr);
  // The cast allows comparison with an unsigned count; a negative limit would become a huge number
  // and fail.
  EXPECT_EQ(static_cast<std::size_t>(field->characterLimit), social::kMaxChatChars);
  // The two constants live in separate namespaces, so raising one alone breaks this line.
  EXPECT_EQ(social::kMaxChatChars, account::kMaxChatChars);
  engine::GameObject* toast = eng.scene().FindIncludingInactive("Canvas/Toast");
  ASSERT_NE(toast, nullptr);
  EXPECT_NE(toast->GetComponent<publisher::ToastView>(), nullptr);
}

// Five bots give the pairs (0, 1) and (2, 3), with the even index applying, and index 4 is left
// over.
TEST(LobbyPairs, ApplicantsAreEvenAndOnlyTheFirstPairEndsApart) {
  const auto pairs = PairUp(5);
  ASSERT_EQ(pairs.size(), 2u);  // the fifth sits out
  EXPECT_EQ(pairs[0].applicant, 0u);
  EXPECT_EQ(pairs[0].peer, 1u);
  EXPECT_TRUE(pairs[0].unfriend);
  EXPECT_EQ(pairs[1].applicant, 2u);
  EXPECT_FALSE(pairs[1].unfriend);

  BotResult peer;
  ASSERT_TRUE(ParseBotResult(R"({"bot":"b","status":"ready","nick":"布拉沃","uid":"42"})", peer));
  // The vector is compared whole, so the order of the arguments counts as well as their values.
  EXPECT_EQ(LobbyArgs(peer, true, true, "bad text"),
            (std::vector<std::string>{"--friend-id", "42", "--friend-nick", "布拉沃", "--applicant", "--bad-word-text",
                                      "bad text", "--unfriend"}));
  // With both flags off, the text passed in is left out along with its option.
  EXPECT_EQ(LobbyArgs(peer, false, false, "ignored"),
            (std::vector<std::string>{"--friend-id", "42", "--friend-nick", "布拉沃"}));
}

TEST(ResultTable, ColumnsByJsonPointer) {
  // The row must exist beforehand, since the parser writes into rows[0].
  std::vector<BotResult> rows(1);
  ASSERT_TRUE(ParseBotResult(R"({"bot":"a","status":"ready","social":{"friend":"agreed"},"seconds":1})", rows[0]));
  const std::string table = FormatTable(rows, {{"friend", "/social/friend"}, {"chat", "/social/chat"}});
  EXPECT_NE(table.find("agreed"), std::string::npos) << table;
  // "friend" and "agreed" are both six characters long, so the two spaces are just the gap between
  // columns, and the dash stands for the absent /social/chat.
  EXPECT_NE(table.find("agreed  -"), std::string::npos) << table;  // missing member
}

}  // namespace
}  // namespace ferrox::bots
