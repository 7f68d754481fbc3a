/*
 * Checks how an editor's ticked properties and selector become a rule in a style sheet, and when
 * the sheet refuses one. The tests fill a TStyleEditor, pass it with a TStyleSheet to AddStyle,
 * then compare the sheet's lines, its used headers and the editor's Save state. The last test
 * repeats one add under an ever larger allocation allowance to check that a failed add leaves no
 * trace.
 */
#include "core/composer.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include <new>

#include "tests/allocation_failure.h"

namespace korvelin {
namespace {

using Lines = std::vector<std::string>;

class Composer : public ::testing::Test {
protected:
    Composer() { ResetEditor(editor); }

    // An empty unit leaves the editor's unit untouched instead of setting it to empty text.
    void tick(int number, std::string value, std::string unit = {}) {
        SetPropertyChecked(editor, number, true);
        editor.setValue(number, std::move(value));
        if (!unit.empty()) {
            editor.setUnit(number, std::move(unit));
        }
    }

    TStyleEditor editor{{"A", "B", "C"}};
    TStyleSheet sheet;
};

// Value and unit are joined without a space, so "14" and "px" give 14px, and the colour comes out
// as typed, with no # put before it.
TEST_F(Composer, WorkedExample) {
    editor.setClassText(".note");
    tick(2, "bold");
    tick(3, "14", "px");
    tick(20, "0000FF");
    EXPECT_EQ(AddStyle(editor, sheet), TAddResult::arAdded);
    EXPECT_EQ(sheet.lines(), (Lines{".note {", "   font-weight:bold;", "   font-size:14px;",
                                    "   border-color:0000FF;", "}"}));
    EXPECT_TRUE(editor.saveEnabled());
}

// Ticked in the order 11, 8, 4, the properties must come out as 4, 8, 11. No selector is set, so
// the header also shows the class text that a reset leaves.
TEST_F(Composer, DeclarationsFollowPropertyNumbersNotTickOrder) {
    tick(11, "1", "em");
    tick(8, "2", "pt");
    tick(4, "red");
    AddStyle(editor, sheet);
    EXPECT_EQ(sheet.lines(), (Lines{"Class {", "   color:red;", "   margin-top:2pt;",
                                    "   text-indent:1em;", "}"}));
}

// Nothing is validated or dropped: an empty selector still gives the header " {", an empty value
// still gives a declaration, and an unknown unit is appended as it stands.
TEST_F(Composer, ValuesAreWrittenAsTyped) {
    editor.setClassText("");
    tick(6, "", "px");
    tick(4, "");
    tick(7, "abc", "parsecs");
    tick(1, "Nimbus Sans");
    AddStyle(editor, sheet);
    EXPECT_EQ(sheet.lines(), (Lines{" {", "   font-family:Nimbus Sans;", "   color:;",
                                    "   margin-left:px;", "   margin-right:abcparsecs;", "}"}));
}

TEST_F(Composer, RuleWithoutPropertiesIsHeaderAndClosingBrace) {
    SelectTagMode(editor);
    AddStyle(editor, sheet);
    EXPECT_EQ(sheet.lines(), (Lines{"H1 {", "}"}));
    EXPECT_EQ(sheet.headers().size(), 1u);
}

// A refused add still turns Save on. The editor is reset before the second attempt because the
// first has already enabled Save, which would hide that effect.
TEST_F(Composer, SecondRuleForASelectorIsRefusedAndChangesNothingButSave) {
    SelectTagMode(editor);
    tick(2, "bold");
    ASSERT_EQ(AddStyle(editor, sheet), TAddResult::arAdded);
    const Lines before = sheet.lines();
    ResetEditor(editor);  // Save off again; the used headers stay
    ASSERT_FALSE(editor.saveEnabled());
    EXPECT_EQ(AddStyle(editor, sheet), TAddResult::arDuplicate);
    EXPECT_EQ(sheet.lines(), before);
    EXPECT_EQ(sheet.headers().size(), 1u);
    EXPECT_TRUE(editor.saveEnabled());
}

TEST_F(Composer, HeadersCompareAsExactText) {
    // Each pair: the selector of a first rule, then of a second one, and whether the second
    // counts as the same style.
    const struct {
        TSelectorMode firstMode;
        std::string first;
        TSelectorMode secondMode;
        std::string second;
        bool duplicate;
    } cases[] = {
        {TSelectorMode::smClass, "P", TSelectorMode::smTag, "P", true},
        {TSelectorMode::smTag, "H1", TSelectorMode::smTag, "h1", false},
        {TSelectorMode::smClass, "Class", TSelectorMode::smClass, "Class ", false},
        {TSelectorMode::smClass, ".a", TSelectorMode::smClass, ".a", true},
        {TSelectorMode::smClass, "", TSelectorMode::smClass, "", true},
        {TSelectorMode::smClass, ".заметка", TSelectorMode::smClass, ".Заметка", false},
    };
    // The comparison is made on the header line, so class "P" and tag "P" collide as "P {", while
    // a change of case or a trailing space makes a different style.
    for (const auto& c : cases) {
        // Each row needs its own sheet, since a selector used by an earlier row would be refused
        // here.
        TStyleEditor e;
        ResetEditor(e);
        TStyleSheet s;
        const auto add = [&](TSelectorMode mode, const std::string& selector) {
            if (mode == TSelectorMode::smClass) {
                SelectClassMode(e);
                e.setClassText(selector);
            } else {
                SelectTagMode(e);
                e.setTagText(selector);
            }
            return AddStyle(e, s);
        };
        ASSERT_EQ(add(c.firstMode, c.first), TAddResult::arAdded);
        EXPECT_EQ(add(c.secondMode, c.second),
                  c.duplicate ? TAddResult::arDuplicate : TAddResult::arAdded)
            << "'" << c.first << "' then '" << c.second << "'";
    }
}

// The used headers outlive the lines: after clearing, "H1" is refused although the sheet is empty,
// and "TD" is accepted. The final set therefore holds three headers while the lines show one rule.
TEST_F(Composer, ClearSheetEmptiesLinesButSelectorsStayUsed) {
    SelectTagMode(editor);
    AddStyle(editor, sheet);
    editor.setTagText("P");
    AddStyle(editor, sheet);
    ClearSheet(sheet);
    ResetEditor(editor);
    EXPECT_TRUE(sheet.lines().empty());
    EXPECT_FALSE(editor.saveEnabled());
    EXPECT_EQ(AddStyle(editor, sheet), TAddResult::arDuplicate);  // "H1" again
    EXPECT_TRUE(sheet.lines().empty());
    EXPECT_TRUE(editor.saveEnabled());
    editor.setTagText("TD");
    EXPECT_EQ(AddStyle(editor, sheet), TAddResult::arAdded);
    EXPECT_EQ(sheet.lines(), (Lines{"TD {", "}"}));
    EXPECT_EQ(sheet.headers(), (std::unordered_set<std::string>{"H1 {", "P {", "TD {"}));
}

// An add that runs out of memory at any point leaves the sheet and its used headers exactly as
// they were, so the same rule can be added once memory is back.
TEST_F(Composer, AddFailingPartWayChangesNothing) {
    tick(2, "bold");
    tick(3, "14", "px");
    tick(20, "0000FF");
    // Gives the sheet 40 rules of five lines each, so that the comparisons below also cover
    // existing content.
    for (int n = 0; n < 40; ++n) {
        editor.setClassText(".earlier" + std::to_string(n));
        ASSERT_EQ(AddStyle(editor, sheet), TAddResult::arAdded);
    }
    // A selector too long for a string's inline buffer makes its text need heap memory, adding
    // places where the add can fail.
    editor.setClassText(".a-selector-longer-than-any-short-string-buffer");
    bool added = false;
    int failures = 0;
    // Each pass allows one more allocation than the last, moving the failure one step further into
    // the add. If the add needs 7 allocations, allowances 0 to 6 fail and 7 succeeds, ending the
    // loop; the limit of 1000 stops it if no add succeeds.
    for (long allowed = 0; !added && allowed < 1000; ++allowed) {
        // Copied before arming, so that the copy's own allocations neither use up the allowance
        // nor fail.
        TStyleSheet copy = sheet;
        testing::FailAllocationsAfter(allowed);
        try {
            added = AddStyle(editor, copy) == TAddResult::arAdded;
            // Disarmed on both paths before anything else runs, as the assertions and the next
            // copy allocate too.
            testing::DisarmAllocationFailure();
        } catch (const std::bad_alloc&) {
            testing::DisarmAllocationFailure();
            ++failures;
            ASSERT_EQ(copy.lines(), sheet.lines()) << "after " << allowed << " allocations";
            ASSERT_EQ(copy.headers(), sheet.headers()) << "after " << allowed << " allocations";
            // The retry uses the same copy that saw the failure, so a header left behind would
            // show up as arDuplicate.
            ASSERT_EQ(AddStyle(editor, copy), TAddResult::arAdded)
                << "the selector stays refused after a failure past " << allowed << " allocations";
        }
    }
    EXPECT_TRUE(added);
    EXPECT_GE(failures, 5);  // header, declarations, closing brace, used headers
    // Arming clears the flag, so this speaks for the last pass alone: the add succeeded without an
    // allocation failure having been swallowed on the way.
    EXPECT_FALSE(testing::AllocationFailed());
}

}  // namespace
}  // namespace korvelin
