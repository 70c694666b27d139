// The address comparison behind the indicator, as a table: parts compared by value, and a
// part that does not convert never matching another such part.
#include <gtest/gtest.h>

#include "ui/SameIP4.h"

namespace {

struct CompareCase {
    const char* ip1;  // the current address
    const char* ip2;  // the VPN address
    bool same;
};

class IsSameIP4Test : public ::testing::TestWithParam<CompareCase> {};

TEST_P(IsSameIP4Test, ComparesPartsByValue) {
    const CompareCase& c = GetParam();
    EXPECT_EQ(zandrel::ui::IsSameIP4(QString::fromUtf8(c.ip1), QString::fromUtf8(c.ip2)), c.same)
        << '"' << c.ip1 << "\" vs \"" << c.ip2 << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Table, IsSameIP4Test,
    ::testing::Values(
        CompareCase{.ip1 = "1.2.3.4", .ip2 = "1.2.3.4", .same = true},
        CompareCase{.ip1 = "1.2.3.4", .ip2 = "1.2.3.5", .same = false},
        CompareCase{.ip1 = "1.2.3.4", .ip2 = "1.2.3", .same = false},
        CompareCase{.ip1 = "1.2.3.4", .ip2 = "1.2.3.4.", .same = false},  // five parts
        CompareCase{.ip1 = "", .ip2 = "", .same = false},  // an empty text has no parts
        CompareCase{.ip1 = "1.2.3.x", .ip2 = "1.2.3.x", .same = false},  // -1 against -2
        CompareCase{.ip1 = "1.2.3.", .ip2 = "1.2.3.", .same = false},
        CompareCase{.ip1 = "a.b.c.d", .ip2 = "a.b.c.d", .same = false},
        CompareCase{
            .ip1 = "1.2.3.x", .ip2 = "1.2.3.-1", .same = true},  // a bad part of IP1 counts as -1
        CompareCase{
            .ip1 = "1.2.3.-2", .ip2 = "1.2.3.x", .same = true},  // a bad part of IP2 counts as -2
        CompareCase{.ip1 = "1.2.3.x", .ip2 = "1.2.3.$FFFFFFFF", .same = true},
        CompareCase{.ip1 = "1.2.3.04", .ip2 = "1.2.3.4", .same = true},
        CompareCase{.ip1 = "1.2.3.0x4", .ip2 = "1.2.3.4", .same = true},
        CompareCase{.ip1 = "10.0.0.1", .ip2 = "010.000.0.01", .same = true},
        CompareCase{.ip1 = "10.0.0.1", .ip2 = "+10.0.0.1", .same = true},
        CompareCase{.ip1 = "10.0.0.1", .ip2 = "0xA.0.0.1", .same = true},
        CompareCase{.ip1 = "10.0.0.1",
                    .ip2 = "10. 0. 0. 1",
                    .same = true},  // blanks at the start of a part
        CompareCase{.ip1 = "300.2.3.4", .ip2 = "300.2.3.4", .same = true},  // no range check
        CompareCase{.ip1 = "-5.1.1.1", .ip2 = "-5.1.1.1", .same = true},
        CompareCase{.ip1 = "10.0.0.7\n",
                    .ip2 = "10.0.0.7",
                    .same = false},  // a trailing line break never matches
        CompareCase{.ip1 = "10.0.0.7 ", .ip2 = "10.0.0.7 ", .same = false},
        CompareCase{.ip1 = "10.0.0.7", .ip2 = "10.0.0.7 ", .same = false},
        CompareCase{.ip1 = "1..2.3", .ip2 = "1..2.3", .same = false}));

}  // namespace
