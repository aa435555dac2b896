/*
 * Checks an event bus that maps text keys to ordered lists of handlers, above all what happens
 * when handlers change those lists while a send is running. A send works on the list as it stood
 * when it began, so additions and removals show from the next send on. Handlers are matched for
 * removal by identity: owner plus function, owner plus tag for closures, or address for free
 * functions. Listeners write to one shared journal, so comparing it checks both which handlers ran
 * and in what order.
 */
#include "client/core/event_dispatch.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace ferrox {
namespace {

// A subscriber that records every call into a shared journal.
struct Listener {
  std::string name;
  // Neither pointer is owned; the fixture holds the journal and the bus and shares them among its
  // listeners.
  std::vector<std::string>* journal;
  EventDispatch* bus;
  // Writes the name and the argument count, so "b:2" means that b ran with two arguments.
  void OnEvent(const engine::ParamArr& args) { journal->push_back(name + ":" + std::to_string(args.size())); }
  void RemoveSelf(const engine::ParamArr&) {
    journal->push_back(name + ":remove-self");
    // Builds a new handler value instead of keeping the registered one; the same owner and
    // function are enough to match it.
    bus->RemoveEvent("k", EventHandler(this, &Listener::RemoveSelf));
  }
  void Throw(const engine::ParamArr&) {
    journal->push_back(name + ":throw");
    throw std::runtime_error("handler failed");
  }
};

class EventDispatchTest : public ::testing::Test {
 protected:
  // A fresh fixture is made for each test, so no subscription or journal entry carries over.
  EventDispatch bus;
  std::vector<std::string> journal;
  Listener a{"a", &journal, &bus};
  Listener b{"b", &journal, &bus};
  Listener c{"c", &journal, &bus};
};

TEST_F(EventDispatchTest, RunsHandlersInRegistrationOrderWithTheSameArguments) {
  // b is registered before a so that the expected order can come only from registration, not from
  // names or the order of the members.
  bus.AddEvent("k", EventHandler(&b, &Listener::OnEvent));
  bus.AddEvent("k", EventHandler(&a, &Listener::OnEvent));
  bus.AddEvent("other", EventHandler(&c, &Listener::OnEvent));
  bus.SendEvent("k", engine::ParamArr{engine::Value(1), engine::Value("x")});
  EXPECT_EQ(journal, (std::vector<std::string>{"b:2", "a:2"}));
}

TEST_F(EventDispatchTest, UnknownKeyDoesNothing) {
  bus.SendEvent("nobody");
  bus.RemoveEvent("never-used", EventHandler(&a, &Listener::OnEvent));
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(bus.HandlerCount("never-used"), 0u);
}

TEST_F(EventDispatchTest, EmptyKeyIsAKeyLikeAnyOther) {
  // An out-of-range GameEventEnum names no member: its key is an empty view.
  bus.AddEvent(std::string_view{}, EventHandler(&a, &Listener::OnEvent));
  bus.SendEvent("");
  bus.SendEvent(std::string_view{});
  EXPECT_EQ(journal, (std::vector<std::string>{"a:0", "a:0"}));
  bus.RemoveEvent(std::string_view{}, EventHandler(&a, &Listener::OnEvent));
  EXPECT_EQ(bus.HandlerCount(""), 0u);
}

TEST_F(EventDispatchTest, SelfRemovalDuringDispatchLetsTheRestRun) {
  bus.AddEvent("k", EventHandler(&a, &Listener::OnEvent));
  bus.AddEvent("k", EventHandler(&b, &Listener::RemoveSelf));
  bus.AddEvent("k", EventHandler(&c, &Listener::OnEvent));
  bus.SendEvent("k");
  // c still runs although b took itself out of the list just before c's turn.
  EXPECT_EQ(journal, (std::vector<std::string>{"a:0", "b:remove-self", "c:0"}));
  journal.clear();
  bus.SendEvent("k");
  EXPECT_EQ(journal, (std::vector<std::string>{"a:0", "c:0"}));
}

TEST_F(EventDispatchTest, HandlerAddedDuringDispatchRunsFromTheNextSend) {
  // The 1 is a tag that identifies this closure together with its owner.
  bus.AddEvent("k", EventHandler(&a, 1, [&](const engine::ParamArr&) {
                 journal.push_back("a:adds-c");
                 bus.AddEvent("k", EventHandler(&c, &Listener::OnEvent));
               }));
  bus.SendEvent("k");
  EXPECT_EQ(journal, (std::vector<std::string>{"a:adds-c"}));
  journal.clear();
  bus.SendEvent("k");
  EXPECT_EQ(journal, (std::vector<std::string>{"a:adds-c", "c:0"}));
}

TEST_F(EventDispatchTest, NestedSendOfTheSameKeyKeepsEachSnapshot) {
  // The outer dispatch started with [reenter, b]; the inner one removes b
  // and adds c. The outer still runs b (and frees nothing it walks); later
  // sends see [reenter, c].
  int depth = 0;
  bus.AddEvent("k", EventHandler(&a, 1, [&](const engine::ParamArr&) {
                 journal.push_back("reenter:" + std::to_string(depth));
                 // Only the first call changes the list and sends again; without this check the
                 // nested send would recurse without end.
                 if (depth++ == 0) {
                   bus.RemoveEvent("k", EventHandler(&b, &Listener::OnEvent));
                   bus.AddEvent("k", EventHandler(&c, &Listener::OnEvent));
                   bus.SendEvent("k");
                 }
               }));
  bus.AddEvent("k", EventHandler(&b, &Listener::OnEvent));
  bus.SendEvent("k");
  // The inner send finishes before the outer one moves on, so c, which the inner one sees, is
  // journalled ahead of b, which only the outer one still holds.
  EXPECT_EQ(journal, (std::vector<std::string>{"reenter:0", "reenter:1", "c:0", "b:0"}));
  journal.clear();
  bus.SendEvent("k");
  // The closure has now run twice, so depth is 2 and it no longer touches the list.
  EXPECT_EQ(journal, (std::vector<std::string>{"reenter:2", "c:0"}));
}

TEST_F(EventDispatchTest, ManyKeysStayReachableAsTheTableGrows) {
  // Handlers that add keys while a dispatch runs force the table to grow
  // under the running dispatch.
  int calls = 0;
  bus.AddEvent("grow", EventHandler(&a, 1, [&](const engine::ParamArr&) {
                 for (int i = 0; i < 500; ++i)
                   bus.AddEvent("key" + std::to_string(i), EventHandler(&b, &Listener::OnEvent));
                 ++calls;
               }));
  // Registered second, so it runs only after the 500 keys have been added. Its entry shows that
  // the running send survived the growth.
  bus.AddEvent("grow", EventHandler(&c, &Listener::OnEvent));
  bus.SendEvent("grow");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(journal, (std::vector<std::string>{"c:0"}));
  for (int i = 0; i < 500; ++i) ASSERT_EQ(bus.HandlerCount("key" + std::to_string(i)), 1u) << i;
  // Keys run from 0 to 499; this one was never added, and asking for it reports 0.
  EXPECT_EQ(bus.HandlerCount("key500"), 0u);
  EXPECT_EQ(bus.HandlerCount(""), 0u);
}

TEST_F(EventDispatchTest, DoubleSubscribeRunsTwiceAndOneRemoveTakesOne) {
  bus.AddEvent("k", EventHandler(&a, &Listener::OnEvent));
  bus.AddEvent("k", EventHandler(&a, &Listener::OnEvent));
  bus.SendEvent("k");
  EXPECT_EQ(journal, (std::vector<std::string>{"a:0", "a:0"}));
  // One removal takes a single entry even though both are equal, so the next send still runs the
  // other.
  bus.RemoveEvent("k", EventHandler(&a, &Listener::OnEvent));
  journal.clear();
  bus.SendEvent("k");
  EXPECT_EQ(journal, (std::vector<std::string>{"a:0"}));
}

TEST_F(EventDispatchTest, IdentityIsOwnerAndFunction) {
  bus.AddEvent("k", EventHandler(&a, &Listener::OnEvent));
  bus.AddEvent("k", EventHandler(&b, &Listener::OnEvent));
  // Same function, other owner; same owner, other function: neither matches.
  bus.RemoveEvent("k", EventHandler(&c, &Listener::OnEvent));
  // Neither removal finds a match, and a removal without a match leaves the list as it was.
  bus.RemoveEvent("k", EventHandler(&a, &Listener::RemoveSelf));
  EXPECT_EQ(bus.HandlerCount("k"), 2u);
  // A fresh handler value for (b, OnEvent) removes b, leaving a.
  bus.RemoveEvent("k", EventHandler(&b, &Listener::OnEvent));
  bus.SendEvent("k");
  EXPECT_EQ(journal, (std::vector<std::string>{"a:0"}));
  // An emptied list stays, and sending to it is harmless.
  bus.RemoveEvent("k", EventHandler(&a, &Listener::OnEvent));
  EXPECT_EQ(bus.HandlerCount("k"), 0u);
  bus.SendEvent("k");
}

TEST_F(EventDispatchTest, ClosureIdentityIsOwnerAndTag) {
  int calls = 0;
  bus.AddEvent("k", EventHandler(&a, 7, [&](const engine::ParamArr&) { ++calls; }));
  // The owner is the same but tag 8 is not 7, so the closure stays subscribed.
  bus.RemoveEvent("k", EventHandler(&a, 8, [](const engine::ParamArr&) {}));
  bus.SendEvent("k");
  EXPECT_EQ(calls, 1);
  // The body differs from the registered closure, yet the removal works, because only owner and
  // tag are compared.
  bus.RemoveEvent("k", EventHandler(&a, 7, [](const engine::ParamArr&) {}));
  bus.SendEvent("k");
  EXPECT_EQ(calls, 1);
}

int g_freeCalls = 0;
void FreeHandler(const engine::ParamArr&) { ++g_freeCalls; }

TEST_F(EventDispatchTest, FreeFunctionsAreIdentifiedByAddress) {
  // The counter is global because a plain function has no object to record into, so it is reset
  // before use.
  g_freeCalls = 0;
  bus.AddEvent("k", EventHandler(&FreeHandler));
  bus.SendEvent("k");
  bus.RemoveEvent("k", EventHandler(&FreeHandler));
  bus.SendEvent("k");
  EXPECT_EQ(g_freeCalls, 1);
}

TEST_F(EventDispatchTest, FailingHandlerStopsTheDispatchAndReachesTheCaller) {
  bus.AddEvent("k", EventHandler(&a, &Listener::OnEvent));
  bus.AddEvent("k", EventHandler(&b, &Listener::Throw));
  bus.AddEvent("k", EventHandler(&c, &Listener::OnEvent));
  // The exception passes through the send to its caller, and c, next in the list, does not run.
  EXPECT_THROW(bus.SendEvent("k"), std::runtime_error);
  EXPECT_EQ(journal, (std::vector<std::string>{"a:0", "b:throw"}));
}

TEST(EventDispatchInstance, IsOneProcessWideBus) { EXPECT_EQ(&EventDispatch::instance(), &EventDispatch::instance()); }

}  // namespace
}  // namespace ferrox
