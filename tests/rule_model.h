// What the editor and its sheet should hold, worked out from the user's actions alone and
// kept apart from the core: a rule is its selector and " {", one "   name:value;" line per
// ticked property in table order (a length's number followed by its unit), then "}". The
// names, kinds and reset texts come from the test's own copy of the property table. Standard
// C++ only, so that the fuzzer, built without Qt, shares it with the window tests.
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "tests/property_table.h"

namespace korvelin::testing {

struct TRuleModel {
    std::array<bool, TPropertyCatalogue::Count + 1> checked{};  // indexed by property number
    std::array<std::string, TPropertyCatalogue::Count + 1> value, unit;
    std::string classText = "Class";
    std::string tagText;
    bool classMode = true;
    bool classEnabled = false;         // until the first reset; then also in tag mode
    std::vector<std::string> headers;  // used since the start, never forgotten
    std::vector<std::string> lines;    // since the last reset
    bool saveEnabled = false;

    // "Новый": ticks cleared, every input back to its reset text (the font to the third
    // installed family), the sheet emptied and Save off. The class text, the mode and the used
    // selectors stay.
    void reset(std::string_view thirdFont) {
        checked.fill(false);
        for (const TExpectedProperty& property : ExpectedProperties) {
            value[property.number] = property.kind == TValueKind::vkFont
                                         ? std::string(thirdFont)
                                         : std::string(property.resetValue);
            unit[property.number] = std::string(property.resetUnit);
        }
        tagText = ExpectedTags.front();
        classEnabled = true;
        lines.clear();
        saveEnabled = false;
    }

    void selectMode(bool toClass) {
        classMode = toClass;
        classEnabled = toClass;
    }

    // Appends the rule for the current selector; returns whether it was refused because the
    // selector was used before. Either way Save becomes available.
    bool add() {
        saveEnabled = true;
        const std::string header = (classMode ? classText : tagText) + " {";
        if (std::find(headers.begin(), headers.end(), header) != headers.end()) {
            return true;
        }
        headers.push_back(header);
        lines.push_back(header);
        for (const TExpectedProperty& property : ExpectedProperties) {
            if (checked[property.number]) {
                std::string line = "   ";
                line.append(property.name).append(":").append(value[property.number]);
                if (property.kind == TValueKind::vkLength) {
                    line += unit[property.number];
                }
                lines.push_back(line + ";");
            }
        }
        lines.push_back("}");
        return false;
    }

    // The sheet as saved, before encoding: every line ended by CR LF.
    std::string fileText() const {
        std::string text;
        for (const std::string& line : lines) {
            text.append(line).append("\r\n");
        }
        return text;
    }
};

}  // namespace korvelin::testing
