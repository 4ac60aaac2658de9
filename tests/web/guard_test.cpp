// The access guard: which Host and Origin headers reach the routes.
#include "src/web/guard.hpp"

#include <optional>
#include <string_view>

#include <gtest/gtest.h>

namespace {

struct HostCase {
  std::string_view host;
  bool accepted;
};

TEST(Guard, HostsOfTheLocalNetworkOnly) {
  const HostCase cases[] = {
      {"192.168.1.20:27431", true},
      {"[fe80::1]:27431", true},
      {"[::1]", true},
      {"[fe80::1", true},  // no closing bracket: the rest is the name
      {"studio", true},
      {"Studio.Local.", true},  // case and trailing dots aside
      {"  studio.lan:80 ", true},
      {"box.home.arpa", true},
      {"ci.internal:8080", true},
      {"studio.local.example.com", false},  // ".local" must end the name
      {"example.com", false},
      {"example.com:", false},
      {"1.2.3.4.5", false},  // not an address and has dots
      {"", false},
      {":27431", false},
      {"...", false},
  };
  for (const auto& c : cases) EXPECT_EQ(web::host_accepted(c.host), c.accepted) << c.host;
}

struct GuardCase {
  std::optional<std::string_view> host;
  std::optional<std::string_view> origin;
  bool passes;
};

TEST(Guard, OriginMustRepeatTheHost) {
  const GuardCase cases[] = {
      {std::nullopt, std::nullopt, true},  // neither header: nothing to check
      {"192.168.1.20:27431", "http://192.168.1.20:27431", true},
      {"Studio.local:27431", "HTTP://studio.LOCAL:27431", true},  // letters without regard to case
      {"192.168.1.20", "http://192.168.1.20:27431", false},       // the Host lacks the port
      {"192.168.1.20:27431", "null", false},
      {std::nullopt, "http://studio", false},      // an Origin needs a Host
      {"studio\x01", std::nullopt, true},          // an unreadable Host skips the host check
      {"studio\x01", "http://studio\x01", false},  // but then no Origin passes
      {"studio", "http://studio\xc3\xa9", false},
      {"example.com", std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(web::guard_passes(c.host, c.origin), c.passes)
        << (c.host ? *c.host : "(none)") << " / " << (c.origin ? *c.origin : "(none)");
  }
}

}  // namespace
