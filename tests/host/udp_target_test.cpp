// The --udp target as typed: HOST:PORT, an IPv6 address in brackets, and
// the reasons a target is refused before anything is sent.
#include "outputs/udp_target.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TargetCase {
    const char* target;
    const char* host;  // nullptr: refused
    const char* port;  // or, when refused, the reason
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TargetCase; without it a failing case would be printed as the raw bytes of its pointers.
void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.target; }

class UdpTarget : public testing::TestWithParam<TargetCase> {};

TEST_P(UdpTarget, SplitOrRefusedWithItsReason) {
    const TargetCase& c = GetParam();
    // The placeholders show in a failure message whether the split wrote its outputs. After a
    // refusal only the reason is checked, so host and port may hold anything then.
    std::string host = "unset", port = "unset", reason;
    bool taken = split_udp_target(c.target, &host, &port, &reason);
    if (c.host != nullptr) {
        // Stops here on a refusal, as comparing the placeholders below would only add noise to the
        // reason.
        ASSERT_TRUE(taken) << reason;
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
    } else {
        EXPECT_FALSE(taken) << host << " " << port;
        // The whole message is compared, so a change to its wording, or to how it quotes the
        // target, must be made in the table too.
        EXPECT_EQ(reason, c.port);
    }
}

// Ports 1 and 65535 are the accepted ends of the range, 0 and 65536 the first values refused
// beyond them. Brackets are dropped from the host, but a zone such as %eth0 stays.
INSTANTIATE_TEST_SUITE_P(
    Targets, UdpTarget,
    testing::Values(
        TargetCase{"127.0.0.1:10110", "127.0.0.1", "10110"},
        TargetCase{"chartplotter.local:1", "chartplotter.local", "1"},
        TargetCase{"192.168.1.255:65535", "192.168.1.255", "65535"},
        TargetCase{"[::1]:10110", "::1", "10110"}, TargetCase{"[fe80::1%eth0]:2000", "fe80::1%eth0", "2000"},
        TargetCase{"localhost", nullptr, "--udp needs HOST:PORT, not 'localhost'"},
        TargetCase{"", nullptr, "--udp needs HOST:PORT, not ''"},
        TargetCase{":10110", nullptr, "--udp :10110: no HOST before the port"},
        TargetCase{"[]:10110", nullptr, "--udp []:10110: no HOST before the port"},
        TargetCase{"localhost:", nullptr, "--udp localhost:: the port must be a number from 1 to 65535"},
        TargetCase{"localhost:0", nullptr, "--udp localhost:0: the port must be a number from 1 to 65535"},
        TargetCase{"localhost:65536", nullptr,
                   "--udp localhost:65536: the port must be a number from 1 to 65535"},
        // 2^32 + 10110: wrapped around in 32 bits it would be 10110.
        TargetCase{"localhost:4294977406", nullptr,
                   "--udp localhost:4294977406: the port must be a number from 1 to 65535"},
        TargetCase{"localhost:-1", nullptr, "--udp localhost:-1: the port must be a number from 1 to 65535"},
        TargetCase{"localhost:nmea", nullptr,
                   "--udp localhost:nmea: the port must be a number from 1 to 65535"},
        // The port left out of an IPv6 target: its last group is no port.
        TargetCase{"[::1]", nullptr, "--udp needs HOST:PORT, not '[::1]'"},
        TargetCase{"[::1]10110", nullptr, "--udp needs HOST:PORT, not '[::1]10110'"}),
    [](const auto& p) {
        // Test names may hold only letters, digits and underscores: [::1]:10110 at index 3 becomes
        // ___1__10110_3. The index keeps names unique when targets differ only in punctuation, and
        // names the empty target _6.
        std::string n;
        // The cast matters because isalnum is undefined for a negative char other than EOF.
        for (const char* c = p.param.target; *c; ++c) n += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return n + "_" + std::to_string(p.index);
    });

}  // namespace
