#include "composer.h"

#include <algorithm>
#include <functional>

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
    sheet.rememberHeader(std::move(header));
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

namespace {

constexpr std::uint64_t PositionMask = 0xFFFFFFFFu;
constexpr std::uint64_t HashMask = ~PositionMask;

std::size_t hashOf(std::string_view header) {
    return std::hash<std::string_view>{}(header);
}

}  // namespace

bool TStyleSheet::isHeaderUsed(std::string_view header) const {
    return !slots_.empty() && slots_[findSlot(header, hashOf(header))] != 0;
}

std::size_t TStyleSheet::findSlot(std::string_view header, std::size_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const std::uint64_t entry = slots_[slot];
        if (entry == 0 || ((entry & HashMask) == (hash & HashMask) &&
                           headers_[(entry & PositionMask) - 1] == header)) {
            return slot;
        }
    }
}

void TStyleSheet::rememberHeader(std::string header) {
    headers_.push_back(std::move(header));
    if (headers_.size() * 2 > slots_.size()) {
        // Twice the room, and every header placed again.
        slots_.assign(std::max<std::size_t>(16, slots_.size() * 2), 0);
        for (std::size_t position = 0; position + 1 < headers_.size(); ++position) {
            const std::size_t hash = hashOf(headers_[position]);
            slots_[findSlot(headers_[position], hash)] = (hash & HashMask) | (position + 1);
        }
    }
    const std::size_t hash = hashOf(headers_.back());
    slots_[findSlot(headers_.back(), hash)] = (hash & HashMask) | headers_.size();
}

}  // namespace korvelin
