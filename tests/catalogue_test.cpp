#include "core/catalogue.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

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

// The window, the reset and the event wiring rely on these names and counts.
TEST(Catalogue, ControlNamesCoverTheWindowsInputsExactlyOnce) {
    std::set<std::string> comboBoxes, edits, fonts;
    std::map<TValueKind, int> kinds;
    for (const TStyleProperty& property : StyleProperties) {
        ++kinds[property.kind];
        for (std::string_view control : {property.valueControl, property.unitControl}) {
            if (control.starts_with("ComboBox")) {
                EXPECT_TRUE(comboBoxes.emplace(control).second) << control;
            } else if (control.starts_with("Edit")) {
                EXPECT_TRUE(edits.emplace(control).second) << control;
            } else if (!control.empty()) {
                EXPECT_TRUE(fonts.emplace(control).second) << control;
            }
        }
        EXPECT_EQ(property.unitControl.empty(), property.kind != TValueKind::vkLength)
            << property.name;
    }
    std::set<std::string> expectedComboBoxes, expectedEdits;
    for (int n = 1; n <= 21; ++n) {
        expectedComboBoxes.insert("ComboBox" + std::to_string(n));
    }
    for (int n = 1; n <= 16; ++n) {
        expectedEdits.insert("Edit" + std::to_string(n));
    }
    EXPECT_EQ(comboBoxes, expectedComboBoxes);
    EXPECT_EQ(edits, expectedEdits);
    EXPECT_EQ(fonts, std::set<std::string>{"FontComboBox1"});
    EXPECT_EQ(kinds[TValueKind::vkLength], 13);
    EXPECT_EQ(kinds[TValueKind::vkList], 8);
    EXPECT_EQ(kinds[TValueKind::vkColor], 3);
    EXPECT_EQ(kinds[TValueKind::vkFont], 1);
}

TEST(Catalogue, FindsTheRowOfAControl) {
    const struct {
        std::string_view control;
        int number;  // 0: no row
    } cases[] = {
        {"CheckBox1", 1},
        {"CheckBox25", 25},
        {"CheckBox13", 13},
        {"FontComboBox1", 1},
        {"Edit1", 3},
        {"ComboBox2", 3},
        {"ComboBox21", 25},
        {"Edit12", 20},
        {"ComboBox16", 19},
        {"CheckBox0", 0},
        {"CheckBox26", 0},
        {"CheckBox07", 0},
        {"CheckBox", 0},
        {"CheckBox3x", 0},
        {"Edit17", 0},
        {"ComboBox22", 0},
        {"", 0},
        {"Button1", 0},
    };
    for (const auto& c : cases) {
        const TStyleProperty* row = StyleProperties.findByControl(c.control);
        EXPECT_EQ(row == nullptr ? 0 : row->number, c.number) << c.control;
    }
    EXPECT_EQ(TPropertyCatalogue::checkBoxName(7), "CheckBox7");
}

TEST(Catalogue, KeepsTheCaseOfKeywordsAndTags) {
    const auto& transforms = StyleProperties[18].choices;
    EXPECT_EQ(std::vector<std::string_view>(transforms.begin(), transforms.end()),
              (std::vector<std::string_view>{"none", "Capitalize", "UPPERCASE", "lowercase"}));
    EXPECT_EQ(TagNames[9], "A:visited");
    EXPECT_EQ(TagNames.front(), "H1");
    EXPECT_EQ(LengthUnits.front(), "%");
    EXPECT_EQ(StyleProperties[3].choices.size(), LengthUnits.size());
}

TEST(Catalogue, PaddingsShareOneHint) {
    for (int n : {21, 22, 23, 24}) {
        EXPECT_EQ(StyleProperties[n].hint, "Расстояние от шрифта до границы") << n;
    }
    EXPECT_EQ(StyleProperties[9].hint, "Подчеркивание, зачеркивание и.т.д.");
}

}  // namespace
}  // namespace korvelin
