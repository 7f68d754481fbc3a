/*
 * Checks the editor's state with no window: the property inputs, the class and tag texts, the
 * selector mode and the Save flag. Each test builds its own TStyleEditor, and those that go beyond
 * the loaded state call ResetEditor first, since construction alone leaves the class text
 * disabled. Changes then go through the setters and free functions, and the results are read back
 * through the accessors. The expected reset values come from the shared property table, except the
 * font, which depends on the list given to the constructor.
 */
#include "core/editor.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/composer.h"
#include "tests/property_table.h"

namespace korvelin {
namespace {

// The order matters: the reset picks by position, so a family inserted before the third breaks
// expectResetInputs.
const std::vector<std::string> Fonts = {"Arial", "Courier New", "DejaVu Sans", "Tahoma"};

void expectResetInputs(const TStyleEditor& editor) {
    EXPECT_EQ(editor.input(1).value, "DejaVu Sans");  // the third of Fonts
    EXPECT_FALSE(editor.input(1).checked);
    for (const testing::TExpectedProperty& expected : testing::ExpectedProperties) {
        // The font was checked above against the list.
        if (expected.kind == TValueKind::vkFont) {
            continue;
        }
        const TPropertyInput& input = editor.input(expected.number);
        EXPECT_EQ(input.value, expected.resetValue) << expected.number;
        EXPECT_EQ(input.unit, expected.resetUnit) << expected.number;
        EXPECT_FALSE(input.checked) << expected.number;
        EXPECT_FALSE(input.enabled()) << expected.number;
    }
}

TEST(Editor, LoadedStateBeforeTheFirstReset) {
    const TStyleEditor editor(Fonts);
    EXPECT_EQ(editor.mode(), TSelectorMode::smClass);
    EXPECT_EQ(editor.classText(), "Class");
    EXPECT_FALSE(editor.classTextEnabled());
    EXPECT_FALSE(editor.tagTextEnabled());
    EXPECT_FALSE(editor.saveEnabled());
}

TEST(Editor, FirstResetGivesTheDefaults) {
    TStyleEditor editor(Fonts);
    ResetEditor(editor);
    expectResetInputs(editor);
    EXPECT_EQ(editor.tagText(), "H1");
    EXPECT_EQ(editor.classText(), "Class");
    EXPECT_TRUE(editor.classTextEnabled());
    EXPECT_FALSE(editor.tagTextEnabled());
    EXPECT_FALSE(editor.saveEnabled());
    EXPECT_EQ(SelectorText(editor), "Class");
}

TEST(Editor, ResetWithFewerThanThreeFontsSelectsNoFont) {
    // No fonts at all, and two, the largest count that still has no third.
    for (const std::vector<std::string>& fonts :
         {std::vector<std::string>{}, std::vector<std::string>{"A", "B"}}) {
        TStyleEditor editor(fonts);
        // Without a typed text first, an empty value could just be one the reset never touched.
        editor.setValue(1, "typed");
        ResetEditor(editor);
        EXPECT_EQ(editor.input(1).value, "");
    }
}

TEST(Editor, TickingEnablesTheInputsAndUntickingKeepsTheirTexts) {
    TStyleEditor editor(Fonts);
    ResetEditor(editor);
    SetPropertyChecked(editor, 3, true);
    EXPECT_TRUE(editor.input(3).checked);
    EXPECT_TRUE(editor.input(3).enabled());
    editor.setValue(3, "14");
    editor.setUnit(3, "px");
    SetPropertyChecked(editor, 3, false);
    EXPECT_FALSE(editor.input(3).enabled());
    EXPECT_EQ(editor.input(3).value, "14");
    EXPECT_EQ(editor.input(3).unit, "px");
    SetPropertyChecked(editor, 3, true);
    EXPECT_EQ(editor.input(3).value, "14");
    // Only properties of kind vkLength are given a unit in these tests; property 4 refuses one.
    EXPECT_THROW(editor.setUnit(4, "px"), std::invalid_argument);
    EXPECT_THROW(SetPropertyChecked(editor, 26, true), std::out_of_range);
}

TEST(Editor, ResetRestoresEveryInputButTheClassText) {
    TStyleEditor editor(Fonts);
    ResetEditor(editor);
    // Every input is changed and ticked, so a reset that skips one shows up by its number.
    for (int n = 1; n <= TPropertyCatalogue::Count; ++n) {
        SetPropertyChecked(editor, n, true);
        editor.setValue(n, "typed " + std::to_string(n));
        if (StyleProperties[n].kind == TValueKind::vkLength) {
            editor.setUnit(n, "furlongs");
        }
    }
    editor.setClassText(".note");
    editor.setTagText("TD");
    TStyleSheet sheet;
    AddStyle(editor, sheet);
    // Save must be on here, or finding it off after the reset would prove nothing.
    ASSERT_TRUE(editor.saveEnabled());
    ResetEditor(editor);
    expectResetInputs(editor);
    EXPECT_EQ(editor.classText(), ".note");
    EXPECT_EQ(editor.tagText(), "H1");
    EXPECT_FALSE(editor.saveEnabled());
}

TEST(Editor, ModeSwitchesAndResetInTagMode) {
    TStyleEditor editor(Fonts);
    ResetEditor(editor);
    editor.setClassText(".note");
    SelectTagMode(editor);
    EXPECT_EQ(editor.mode(), TSelectorMode::smTag);
    EXPECT_FALSE(editor.classTextEnabled());
    EXPECT_TRUE(editor.tagTextEnabled());
    editor.setTagText("TD");
    EXPECT_EQ(SelectorText(editor), "TD");

    // New while in tag mode: the mode stays, the class field is enabled as well.
    ResetEditor(editor);
    EXPECT_EQ(editor.mode(), TSelectorMode::smTag);
    EXPECT_TRUE(editor.tagTextEnabled());
    EXPECT_TRUE(editor.classTextEnabled());
    // The reset put H1 back over TD, and tag mode still takes the selector from the tag text.
    EXPECT_EQ(SelectorText(editor), "H1");

    SelectClassMode(editor);
    EXPECT_EQ(editor.mode(), TSelectorMode::smClass);
    EXPECT_TRUE(editor.classTextEnabled());
    EXPECT_FALSE(editor.tagTextEnabled());
    // The class text outlived both the tag mode and the reset.
    EXPECT_EQ(SelectorText(editor), ".note");
}

}  // namespace
}  // namespace korvelin
