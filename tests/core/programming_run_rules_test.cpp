#include "programming_run_rules.h"

#include <gtest/gtest.h>

#include <ostream>

namespace zelvo {
namespace {

// Expected values follow the rule for the "not confirmed" detail of a failed write.
struct DetailCase {
    const char* error;
    const char* detail;
};

void PrintTo(const DetailCase& c, std::ostream* out) {
    *out << '"' << c.error << '"';
}

class WriteErrorDetailTest : public testing::TestWithParam<DetailCase> {};

TEST_P(WriteErrorDetailTest, TakesTheLastHexCode) {
    EXPECT_EQ(writeErrorDetail(GetParam().error), GetParam().detail);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WriteErrorDetailTest,
    testing::Values(DetailCase{"writing the LED sequence to /dev/x failed", "io"},   // no code at all
                    DetailCase{"failed: 0x1F", "0x1F"},                              // case kept
                    DetailCase{"code 0x12 then 0x3456789AB", "0x89AB"},              // last "0x", last four digits
                    DetailCase{"ends in 0x", "io"},                                  // marker without digits
                    DetailCase{"0x1f, status 0xzz", "io"},                           // the last marker decides
                    DetailCase{"", "io"}));

} // namespace
} // namespace zelvo
