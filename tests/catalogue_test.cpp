#include "core/catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/property_table.h"

namespace korvelin {
namespace {

TEST(Catalogue, IteratesInPropertyNumberOrder) {
    int expected = 1;
    std::vector<std::string_view> names;
    for (const TStyleProperty& property : StyleProperties) {
        EXPECT_EQ(property.number, expected++);
        EXPECT_EQ(&StyleProperties[property.number], &property);
        names.push_back(property.name);
    }
    EXPECT_EQ(expected, 26);
    // Declarations follow these numbers, not the places on screen.
    const auto position = [&](std::string_view name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    EXPECT_LT(position("color"), position("margin-left"));
    EXPECT_GT(position("font-style"), position("line-height"));
    EXPECT_THROW(StyleProperties[0], std::out_of_range);
    EXPECT_THROW(StyleProperties[26], std::out_of_range);
}

std::vector<std::string_view> listOf(std::span<const std::string_view> items) {
    return {items.begin(), items.end()};
}

// Every field of every row, against the copy written out in the test; "Capitalize",
// "UPPERCASE" and "A:visited" keep their case, the four paddings share one hint. The window,
// the reset and the event wiring rely on these names and counts.
TEST(Catalogue, HoldsEveryFactOfThePropertyTable) {
    ASSERT_EQ(std::size(testing::ExpectedProperties), std::size_t{TPropertyCatalogue::Count});
    for (const testing::TExpectedProperty& expected : testing::ExpectedProperties) {
        const TStyleProperty& row = StyleProperties[expected.number];
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(row.number, expected.number);
        EXPECT_EQ(row.name, expected.name);
        EXPECT_EQ(row.hint, expected.hint);
        EXPECT_EQ(row.kind, expected.kind);
        EXPECT_EQ(row.valueControl, expected.valueControl);
        EXPECT_EQ(row.unitControl, expected.unitControl);
        EXPECT_EQ(listOf(row.choices), expected.choices);
        // Lists reset to their first keyword and the font to an installed family, so only
        // lengths and colours carry a reset text of their own.
        const bool typed =
            expected.kind == TValueKind::vkLength || expected.kind == TValueKind::vkColor;
        EXPECT_EQ(row.resetValue, typed ? expected.resetValue : std::string_view{});
        if (expected.kind == TValueKind::vkList) {
            EXPECT_EQ(expected.choices.front(), expected.resetValue);
        }
    }
    EXPECT_EQ(listOf(LengthUnits), testing::ExpectedUnits);
    EXPECT_EQ(listOf(TagNames), testing::ExpectedTags);
}

}  // namespace
}  // namespace korvelin
