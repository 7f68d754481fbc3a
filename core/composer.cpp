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
    // One look-up both tests and records the header.
    const auto [used, added] = sheet.headers_.insert(std::move(header));
    if (!added) {
        return TAddResult::arDuplicate;
    }
    // An add that fails part-way (out of memory) is undone whole, so the sheet and its used
    // headers stay as they were and the selector can be added later.
    std::vector<std::string>& lines = sheet.lines_;
    const std::size_t linesBefore = lines.size();
    try {
        lines.push_back(*used);
        for (const TStyleProperty& property : StyleProperties) {
            const TPropertyInput& input = editor.input(property.number);
            if (input.checked) {
                lines.push_back(declaration(property, input));
            }
        }
        lines.emplace_back("}");
    } catch (...) {
        lines.resize(linesBefore);
        sheet.headers_.erase(used);
        throw;
    }
    return TAddResult::arAdded;
}

void ClearSheet(TStyleSheet& sheet) {
    sheet.lines_.clear();
}

}  // namespace korvelin
