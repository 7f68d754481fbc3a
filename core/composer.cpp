#include "composer.h"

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
    if (sheet.isHeaderUsed(header)) {
        return TAddResult::arDuplicate;
    }
    sheet.lines_.push_back(header);
    sheet.usedHeaders_.insert(sheet.headers_.emplace_back(std::move(header)));
    for (const TStyleProperty& property : StyleProperties) {
        const TPropertyInput& input = editor.input(property.number);
        if (input.checked) {
            sheet.lines_.push_back(declaration(property, input));
        }
    }
    sheet.lines_.emplace_back("}");
    return TAddResult::arAdded;
}

void ClearSheet(TStyleSheet& sheet) {
    sheet.lines_.clear();
}

}  // namespace korvelin
