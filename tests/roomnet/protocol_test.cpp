/*
 * Checks two conversions of the protocol code: splitting "host:port" text into its parts, and
 * reducing the detailed client states to the coarser connection state. Both tests walk a table of
 * cases and need neither a server nor a client.
 */
#include "roomnet/protocol.h"

#include <gtest/gtest.h>

namespace roomnet {
namespace {

TEST(ProtocolTest, SplitHostPort) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    std::uint16_t port;
  };
  // Port 0 is accepted, while 70000 is refused because it exceeds 65535, the largest 16-bit value.
  // A missing host, a missing port and trailing characters as in "12x" are refused too.
  const Case cases[] = {{"127.0.0.1:5055", true, "127.0.0.1", 5055},
                        {"localhost:0", true, "localhost", 0},
                        {"127.0.0.1", false, "", 0},
                        {":5055", false, "", 0},
                        {"h:70000", false, "", 0},
                        {"h:12x", false, "", 0},
                        {"h:", false, "", 0}};
  for (const auto& c : cases) {
    std::string host;
    std::uint16_t port = 0;
    EXPECT_EQ(SplitHostPort(c.text, host, port), c.ok) << c.text;
    // The outputs are compared only after a success; the test leaves open what a refused text does
    // to them.
    if (c.ok) {
      EXPECT_EQ(host, c.host);
      EXPECT_EQ(port, c.port);
    }
  }
}

TEST(ProtocolTest, DetailedStatesMapToTheReportedConnectionState) {
  const std::pair<ClientState, ConnectionState> cases[] = {
      {ClientState::PeerCreated, ConnectionState::Disconnected},
      {ClientState::ConnectingToServer, ConnectionState::Connecting},
      {ClientState::Authenticating, ConnectionState::InitializingApplication},
      {ClientState::ConnectedToMaster, ConnectionState::Connected},
      {ClientState::JoinedLobby, ConnectionState::Connected},
      {ClientState::Joining, ConnectionState::Connected},
      {ClientState::Joined, ConnectionState::Connected},
      {ClientState::Leaving, ConnectionState::Connected},
      {ClientState::Disconnecting, ConnectionState::Disconnecting},
      {ClientState::Disconnected, ConnectionState::Disconnected}};
  for (auto [detail, coarse] : cases) EXPECT_EQ(ConnectionStateOf(detail), coarse) << ToString(detail);
  // Pins the numeric value as well, so reordering the enumerators fails here.
  EXPECT_EQ(int(ConnectionState::InitializingApplication), 4);
}

}  // namespace
}  // namespace roomnet
