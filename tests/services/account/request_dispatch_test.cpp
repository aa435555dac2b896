// The handler table against the one message catalogue.
#include "services/account/request_dispatch.h"

#include <gtest/gtest.h>

#include "client/net/wire/catalogue.h"

namespace ferrox::account {
namespace {

// The context is empty, so the loop only asks whether a handler is registered and runs none of
// them.
TEST(RequestDispatch, EveryCatalogueRequestHasAHandlerAndOtherIdsAreRefused) {
  RequestDispatch dispatch{DispatchContext{}};
  for (const wire::CatalogueEntry& e : wire::Catalogue())
    EXPECT_TRUE(dispatch.Handles(e.id)) << e.request->GetDescriptor()->name();
  std::string error, name;
  bool ran = false;
  // The callback would set the flag if a reply were made. The error text gives the id in decimal:
  // 0x1234 is 4660.
  EXPECT_EQ(dispatch.Dispatch(
                0x1234, nullptr, 0, [&](Reply) { ran = true; }, &error, &name),
            DispatchStatus::UnknownId);
  EXPECT_FALSE(ran);
  EXPECT_EQ(name, "unknown");
  EXPECT_EQ(error, "unknown message id 4660");
}

}  // namespace
}  // namespace ferrox::account
