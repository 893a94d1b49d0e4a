/*
 * Pins the one-line log summary of a DNS tool run and the choice of the tool's path. The summary
 * tests hand over argv, exit status and both outputs and compare the whole line; the path test
 * overrides HOSTRIG_PATH for one scope at a time.
 */
#include "steps/dns_registration.hpp"

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"

namespace {

TEST(DnsRegistration, SummaryIsOneLineHoldingArgvStatusAndBothOutputs) {
    // The explicit length 9 takes in the literal's terminating NUL after its eight characters, so
    // the line must show \x00 last.
    const std::string line =
        dns_summary_line({"/opt/hostrig", "--action=pihole_add", "--confirm", "--once"}, 0,
                         "added web-01\nadded \"db\"\n", std::string("warn\\x\t\x01", 9));
    EXPECT_EQ(line,
              "DNS registration: args=[\"/opt/hostrig\", \"--action=pihole_add\", \"--confirm\", "
              "\"--once\"] "
              "exit_status=0 stdout=\"added web-01\\nadded \\\"db\\\"\\n\" "
              "stderr=\"warn\\\\x\\t\\x01\\x00\"");
    EXPECT_EQ(line.find('\n'), std::string::npos);
}

TEST(DnsRegistration, TheToolsBytesAboveAsciiPassAsItWroteThem) {
    // UTF-8, a byte that is no UTF-8 and a C1 control: the line repeats the tool's words.
    const std::string words = "caf\xc3\xa9 \xff \xc2\x9b";
    EXPECT_EQ(dns_summary_line({"h"}, 1, words, ""),
              "DNS registration: args=[\"h\"] exit_status=1 stdout=\"" + words + "\" stderr=\"\"");
}

TEST(DnsRegistration, ProgramPathComesFromTheEnvironmentWhenSet) {
    {
        test_support::ScopedEnv unset("HOSTRIG_PATH", std::nullopt);
        EXPECT_EQ(hostrig_path(), "/myapps/bin/hostrig");
    }
    {
        // An empty value counts as unset: the default path again.
        test_support::ScopedEnv empty("HOSTRIG_PATH", "");
        EXPECT_EQ(hostrig_path(), "/myapps/bin/hostrig");
    }
    test_support::ScopedEnv set("HOSTRIG_PATH", "/opt/site/hostrig");
    EXPECT_EQ(hostrig_path(), "/opt/site/hostrig");
}

}  // namespace
