#include "composer.h"

#include <algorithm>
#include <iterator>

namespace korvelin {

namespace {

constexpr std::string_view HeaderSuffix = " {";
constexpr std::string_view DeclarationIndent = "   ";

std::string declaration(const TStyleProperty& property, const TPropertyInput& input) {
    std::string line;
    line.reserve(DeclarationIndent.size() + property.name.size() + input.value.size() +
                 input.unit.size() + 2);
    line += DeclarationIndent;
    line += property.name;
    line += ':';
    line += input.value;
    if (property.kind == TValueKind::vkLength) {
        line += input.unit;
    }
    line += ';';
    return line;
}

}  // namespace

TAddResult AddStyle(TStyleEditor& editor, TStyleSheet& sheet) {
    // Save becomes available on any press of "Добавить", even one that is refused.
    editor.setSaveEnabled(true);
    std::string header = SelectorText(editor);
    header += HeaderSuffix;
    // The whole rule is made first, and the sheet changes only by steps that cannot fail, so an
    // add that runs out of memory leaves the sheet and its used headers as they were.
    std::vector<std::string> rule;
    rule.push_back(header);
    for (const TStyleProperty& property : StyleProperties) {
        const TPropertyInput& input = editor.input(property.number);
        if (input.checked) {
            rule.push_back(declaration(property, input));
        }
    }
    rule.emplace_back("}");
    std::vector<std::string>& lines = sheet.lines_;
    if (lines.capacity() - lines.size() < rule.size()) {
        lines.reserve(std::max(lines.size() + rule.size(), lines.capacity() * 2));
    }
    // One look-up both tests and records the header.
    const auto [used, added] = sheet.usedHeaders_.insert(std::move(header));
    if (!added) {
        return TAddResult::arDuplicate;
    }
    try {
        sheet.headers_.push_back(*used);
    } catch (...) {
        sheet.usedHeaders_.erase(used);
        throw;
    }
    std::move(rule.begin(), rule.end(), std::back_inserter(lines));
    return TAddResult::arAdded;
}

void ClearSheet(TStyleSheet& sheet) {
    sheet.lines_.clear();
}

bool TStyleSheet::isHeaderUsed(std::string_view header) const {
    return usedHeaders_.find(header) != usedHeaders_.end();
}

}  // namespace korvelin
