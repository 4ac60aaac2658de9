// The owner of a loopback peer socket, as the kernel's socket table names it.
#include <unistd.h>

#include <gtest/gtest.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "src/engine/server/peer.hpp"
#include "tests/support/temp_folder.hpp"

#include <fstream>

namespace engine::server {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

TEST(PeerUid, NamesTheUserOfTheSocketAtTheOtherEnd) {
  asio::io_context io;
  tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  tcp::socket client(io);
  client.connect(acceptor.local_endpoint());
  tcp::socket served = acceptor.accept();
  EXPECT_EQ(peer_uid(served.local_endpoint(), served.remote_endpoint()), ::geteuid());
  // The server's own end is no peer of the client's end the other way round.
  EXPECT_EQ(peer_uid(served.remote_endpoint(), served.remote_endpoint()), std::nullopt);
}

TEST(PeerUid, ReadsTheOwnerFromTheTable) {
  test_support::TempFolder dir{"korvane-peer"};
  const auto table = dir.path / "tcp";
  std::ofstream(table)
      << "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
         "   0: 0100007F:6B36 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1\n"
         "   1: 0100007F:C350 0100007F:6B36 01 00000000:00000000 00:00000000 00000000  1234        0 2 1\n";
  const tcp::endpoint engine{asio::ip::address_v4::loopback(), 27446};
  const tcp::endpoint peer{asio::ip::address_v4::loopback(), 50000};
  EXPECT_EQ(peer_uid(engine, peer, table.string()), 1234u);
  EXPECT_EQ(peer_uid(engine, {asio::ip::address_v4::loopback(), 50001}, table.string()), std::nullopt);
  EXPECT_EQ(peer_uid(engine, peer, (dir.path / "missing").string()), std::nullopt);
}

}  // namespace
}  // namespace engine::server
