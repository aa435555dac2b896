// UI layer: the pointer-event relay, buttons, input-field notifications,
// fades over frame time, rect sizes.
#include <gtest/gtest.h>

#include "engine/ui/button.h"
#include "engine/ui/event_trigger_listener.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/pointer.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "test_support.h"

namespace engine {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Journal;
using testing::LogCapture;

// The tests send pointer gestures or typed text to a small tree, Canvas/Login/OkButton/Text, and
// check which handlers hear them and in what order. Pointer takes either a path from the root or
// an object, and handlers record what they heard in j. InputFieldTest adds a field with its own
// label under Login. The fade and rect tests reuse the same objects but check numbers instead of
// the journal.
class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    canvas = &eng.scene().CreateObject("Canvas");
    login = &eng.scene().CreateObject("Login", canvas);
    ok = &eng.scene().CreateObject("OkButton", login);
    label = &eng.scene().CreateObject("Text", ok);
    label->AddComponent<Text>().SetText("OK");
  }
  Journal j;
  Engine eng{testing::TempSettings()};
  // Plain pointers into eng's scene, set in SetUp. The engine owns the objects.
  GameObject *canvas, *login, *ok, *label;
};

// Get returns the listener already on the object and adds one only if there is none. Its onClick
// is a single slot, so the second assignment drops the first handler, unlike a Button's onClick,
// which takes listeners through AddListener.
TEST_F(UiTest, RelayGetAddsOnceAndAssignmentReplaces) {
  EventTriggerListener& a = EventTriggerListener::Get(*ok);
  EventTriggerListener& b = EventTriggerListener::Get(*ok);
  EXPECT_EQ(&a, &b);
  EXPECT_EQ(ok->GetComponents<EventTriggerListener>().size(), 1u);
  a.onClick = [&](GameObject& g, PointerEventData&) { j.push_back("first " + g.name()); };
  EventTriggerListener::Get(*ok).onClick = [&](GameObject& g, PointerEventData&) { j.push_back("second " + g.name()); };
  EXPECT_TRUE(Pointer::Click(eng, "Canvas/Login/OkButton"));
  EXPECT_THAT(j, ElementsAre("second OkButton"));
}

TEST_F(UiTest, ClickGestureOrderAndBubblingFromAChild) {
  auto& relay = EventTriggerListener::Get(*ok);
  // Makes a handler that writes "what:object<target". The object is the one whose relay was called
  // and the target is the one the pointer hit, so a bubbled event shows two different names.
  auto rec = [&](const char* what) {
    return [this, what](GameObject& g, PointerEventData& d) {
      j.push_back(std::string(what) + ":" + g.name() + "<" + d.target->name());
    };
  };
  relay.onEnter = rec("enter");
  relay.onDown = rec("down");
  relay.onUp = rec("up");
  relay.onClick = rec("click");
  relay.onExit = rec("exit");
  relay.onSelect = [this](GameObject& g, BaseEventData&) { j.push_back("select:" + g.name()); };
  // The label has no handler: the event goes up to its parent's relay.
  EXPECT_TRUE(Pointer::Click(eng, "Canvas/Login/OkButton/Text"));
  // Select comes between down and up, and click only after up.
  EXPECT_THAT(j, ElementsAre("enter:OkButton<Text", "down:OkButton<Text", "select:OkButton", "up:OkButton<Text",
                             "click:OkButton<Text", "exit:OkButton<Text"));
}

TEST_F(UiTest, PressReleaseAndDragForTalkButtons) {
  auto& relay = EventTriggerListener::Get(*ok);
  relay.onDown = [this](GameObject&, PointerEventData&) { j.push_back("down"); };
  relay.onUp = [this](GameObject&, PointerEventData&) { j.push_back("up"); };
  relay.onClick = [this](GameObject&, PointerEventData&) { j.push_back("click"); };
  relay.onBeginDrag = [this](GameObject&, PointerEventData&) { j.push_back("begin"); };
  relay.onDrag = [this](GameObject&, PointerEventData& d) { j.push_back("drag " + std::to_string(int(d.delta.x))); };
  relay.onDragOut = [this](GameObject&, PointerEventData&) { j.push_back("out"); };
  // A separate Press and Release give down and up but no click. Drag is a whole gesture by itself:
  // down, begin, drag, out, up, with the 30 taken from delta.x.
  EXPECT_TRUE(Pointer::Press(eng, "Canvas/Login/OkButton"));
  EXPECT_TRUE(Pointer::Release(eng, "Canvas/Login/OkButton"));
  EXPECT_TRUE(Pointer::Drag(eng, "Canvas/Login/OkButton", {30, 0}));
  EXPECT_THAT(j, ElementsAre("down", "up", "down", "begin", "drag 30", "out", "up"));
}

TEST_F(UiTest, ButtonClicksOnlyWhenInteractableAndActive) {
  LogCapture log;
  auto& button = ok->AddComponent<Button>();
  int clicks = 0;
  button.onClick.AddListener([&] { ++clicks; });
  EXPECT_TRUE(Pointer::Click(eng, "Canvas/Login/OkButton"));
  EXPECT_EQ(clicks, 1);
  button.SetInteractable(false);
  // The return value is left unchecked here; what counts is that the listener is not called.
  Pointer::Click(eng, "Canvas/Login/OkButton");
  EXPECT_EQ(clicks, 1);
  button.SetInteractable(true);
  // Hiding the parent makes the button inactive in the hierarchy, so the path leads to no active
  // object: Click warns and returns false. A path that matches nothing returns false too.
  login->SetActive(false);
  EXPECT_FALSE(Pointer::Click(eng, "Canvas/Login/OkButton"));
  EXPECT_TRUE(log.Contains("no active object", LogLevel::Warning));
  login->SetActive(true);
  EXPECT_FALSE(Pointer::Click(eng, "Canvas/Nowhere"));
  EXPECT_EQ(clicks, 1);
}

TEST_F(UiTest, ButtonAndRelayOnOneObjectBothHearTheClick) {
  auto& button = ok->AddComponent<Button>();
  button.onClick.AddListener([&] { j.push_back("button"); });
  EventTriggerListener::Get(*ok).onClick = [&](GameObject&, PointerEventData&) { j.push_back("relay"); };
  Pointer::Click(*ok);
  EXPECT_THAT(j, ElementsAre("button", "relay"));
}

TEST_F(UiTest, HandlerThatHidesItsButtonEndsTheGestureSafely) {
  auto& relay = EventTriggerListener::Get(*ok);
  // The object goes inactive in the middle of its own gesture, so the click that would follow the
  // press must not reach it.
  relay.onDown = [&](GameObject& g, PointerEventData&) { g.SetActive(false); };
  relay.onClick = [&](GameObject&, PointerEventData&) { j.push_back("click"); };
  Pointer::Click(*ok);
  EXPECT_THAT(j, IsEmpty());
}

class InputFieldTest : public UiTest {
 protected:
  void SetUp() override {
    // Must run first: the field is created under login, which the base SetUp fills in.
    UiTest::SetUp();
    GameObject& f = eng.scene().CreateObject("NameInput", login);
    GameObject& shown = eng.scene().CreateObject("Text", &f);
    field = &f.AddComponent<InputField>();
    field->textComponent = shown.AddComponent<Text>();
    // Registered before any listener a test adds, so j records each value before those listeners
    // react to it.
    field->onValueChanged.AddListener([this](const std::string& v) { j.push_back(v); });
  }
  InputField* field;
};

// Typing "ab" reports "a" and then "ab", while SetText reports the whole new value once. Backspace
// on "xyz" reports "xy", and clearing reports an empty string.
TEST_F(InputFieldTest, TypingNotifiesPerCharacterAndSettingNotifiesOnChange) {
  EXPECT_TRUE(field->Type("ab"));
  field->SetText("xyz");
  field->SetText("xyz");  // unchanged: no notification
  field->Backspace();
  field->SetText("");
  EXPECT_THAT(j, ElementsAre("a", "ab", "xyz", "xy", ""));
  EXPECT_EQ(field->textComponent->text(), "");
}

TEST_F(InputFieldTest, PasswordShowsMaskButKeepsTheValue) {
  field->contentType = InputField::ContentType::Password;
  field->Type("pa中");
  EXPECT_EQ(field->text(), "pa中");
  // Three characters but five bytes in UTF-8: the mask has one star per character, not per byte.
  EXPECT_EQ(field->displayText(), "***");
  EXPECT_EQ(field->textComponent->text(), "***");
}

TEST_F(InputFieldTest, HandlerThatShortensTheTextSeesEachValue) {
  // As a byte-length limiter does: cut inside the change notification.
  field->onValueChanged.AddListener([this](const std::string& v) {
    // SetText here notifies again from inside the notification. "abcde" has 5 bytes and becomes
    // "abcd", whose nested call makes it "abc"; at 3 bytes the condition is false and the
    // recursion ends.
    if (v.size() > 3) field->SetText(v.substr(0, v.size() - 1));
  });
  field->SetText("abcde");
  EXPECT_EQ(field->text(), "abc");
  EXPECT_THAT(j, ElementsAre("abcde", "abcd", "abc"));
}

TEST_F(InputFieldTest, CharacterLimitAndContentTypes) {
  struct Case {
    InputField::ContentType type;
    // Counted in characters, not bytes: a limit of 2 keeps two Chinese characters, six bytes. Zero
    // means no limit, as the number cases show.
    int limit;
    const char* typed;
    const char* value;
  };
  // Characters that don't fit the type are dropped one by one and the rest kept: a minus after the
  // start, a second decimal point, an underscore or a space.
  const Case cases[] = {
      {InputField::ContentType::Standard, 3, "abcdef", "abc"},
      {InputField::ContentType::Standard, 2, "中文字", "中文"},
      {InputField::ContentType::IntegerNumber, 0, "-12a3-", "-123"},
      {InputField::ContentType::DecimalNumber, 0, "1.2.3", "1.23"},
      {InputField::ContentType::Alphanumeric, 0, "a_b c1", "abc1"},
  };
  for (const auto& c : cases) {
    // Typing adds to what is there, so text left by the previous case would end up in this one's
    // value.
    field->SetText("");
    field->contentType = c.type;
    field->characterLimit = c.limit;
    field->Type(c.typed);
    EXPECT_EQ(field->text(), c.value) << c.typed;
  }
  field->contentType = InputField::ContentType::Standard;
  field->characterLimit = 4;
  field->SetText("abcdefgh");
  EXPECT_EQ(field->text(), "abcd") << "setting is cut to the limit too";
}

TEST_F(InputFieldTest, NotInteractableRefusesTyping) {
  field->SetInteractable(false);
  EXPECT_FALSE(field->Type("a"));
  EXPECT_EQ(field->text(), "");
}

TEST_F(InputFieldTest, InstantiatedFieldPointsAtItsOwnLabelAndHasNoListeners) {
  field->SetText("hello");
  // Drops the "hello" just recorded, so that whatever is in j at the end could only come from the
  // copy.
  j.clear();
  GameObject& copy = Instantiate(field->gameObject(), login);
  auto* cf = copy.GetComponent<InputField>();
  ASSERT_NE(cf, nullptr);
  EXPECT_EQ(cf->text(), "hello");
  // The reference is redirected to the label inside the copy. If it still pointed at the
  // original's label, "other" would overwrite "hello" there.
  EXPECT_EQ(cf->textComponent.Get(), copy.Find("Text")->GetComponent<Text>());
  cf->SetText("other");
  EXPECT_THAT(j, IsEmpty());
  EXPECT_EQ(field->textComponent->text(), "hello");
}

// From 1 to 0 over one second, 0.25 s leaves 0.75 and another 0.5 s leaves 0.25. The new fade
// covers the remaining 0.75 in 0.5 s, so half of that time gives 0.25 + 0.375 = 0.625.
TEST_F(UiTest, CrossFadeAlphaFollowsFrameTime) {
  auto& img = label->AddComponent<Image>();
  eng.Step(0.1f);
  img.CrossFadeAlpha(0, 1.0f, true);
  eng.Step(0.25f);
  EXPECT_NEAR(img.alpha(), 0.75f, 1e-5);
  eng.Step(0.5f);
  EXPECT_NEAR(img.alpha(), 0.25f, 1e-5);
  img.CrossFadeAlpha(1, 0.5f, true);  // replaces the running fade, from where it is
  eng.Step(0.25f);
  EXPECT_NEAR(img.alpha(), 0.625f, 1e-5);
  // Far longer than the fade has left: alpha stops at the target instead of passing it.
  eng.Step(1.0f);
  EXPECT_FLOAT_EQ(img.alpha(), 1.0f);
  EXPECT_FALSE(img.fading());
  img.SetColor({1, 1, 1, 0.5f});
  // A zero duration applies at once, with no Step. The visible alpha is colour alpha times fade
  // alpha, 0.5 * 0.5.
  img.CrossFadeAlpha(0.5f, 0, true);
  EXPECT_FLOAT_EQ(img.visibleAlpha(), 0.25f);
}

TEST_F(UiTest, RectSizesFollowAnchors) {
  auto& parent = login->AddComponent<RectTransform>();
  parent.sizeDelta = {960, 640};
  auto& child = ok->AddComponent<RectTransform>();
  child.anchorMin = {0, 0};
  child.anchorMax = {1, 0.5f};
  child.sizeDelta = {-20, 10};
  // Size is the parent's size times the anchor span, plus sizeDelta: 960 * 1 - 20 = 940 and 640 *
  // 0.5 + 10 = 330.
  EXPECT_EQ(child.size(), Vec2(940, 330));
  child.SetSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, 100);
  EXPECT_EQ(child.size().x, 100);
  // The origin is minus half the size on both axes, -100/2 and -330/2. Setting the width left the
  // height alone.
  EXPECT_EQ(child.rect(), (Rect{-50, -165, 100, 330}));
}

}  // namespace
}  // namespace engine
