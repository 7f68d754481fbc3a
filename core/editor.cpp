#include "editor.h"

#include <stdexcept>
#include <utility>

namespace korvelin {

namespace {

// Index of the font family the reset selects.
constexpr std::size_t ResetFontIndex = 2;

}  // namespace

TStyleEditor::TStyleEditor(std::vector<std::string> fontFamilies)
    : fontFamilies_(std::move(fontFamilies)) {}

const TPropertyInput& TStyleEditor::input(int number) const {
    if (number < 1 || number > TPropertyCatalogue::Count) {
        throw std::out_of_range("no property number " + std::to_string(number));
    }
    return inputs_[static_cast<std::size_t>(number - 1)];
}

TPropertyInput& TStyleEditor::inputAt(int number) {
    return const_cast<TPropertyInput&>(std::as_const(*this).input(number));
}

void TStyleEditor::setValue(int number, std::string text) {
    inputAt(number).value = std::move(text);
}

void TStyleEditor::setUnit(int number, std::string text) {
    if (StyleProperties[number].kind != TValueKind::vkLength) {
        throw std::invalid_argument(std::string(StyleProperties[number].name) + " has no unit");
    }
    inputAt(number).unit = std::move(text);
}

void ResetEditor(TStyleEditor& editor) {
    editor.setSaveEnabled(false);
    const std::vector<std::string>& fonts = editor.fontFamilies_;
    for (const TStyleProperty& property : StyleProperties) {
        TPropertyInput& input = editor.inputAt(property.number);
        switch (property.kind) {
            case TValueKind::vkFont:
                input.value = fonts.size() > ResetFontIndex ? fonts[ResetFontIndex] : std::string();
                break;
            case TValueKind::vkList:
                input.value = property.choices.front();
                break;
            case TValueKind::vkColor:
                input.value = property.resetValue;
                break;
            case TValueKind::vkLength:
                input.value = property.resetValue;
                input.unit = LengthUnits.front();
                break;
        }
        if (input.checked) {
            SetPropertyChecked(editor, property.number, false);
        }
    }
    editor.tagText_ = TagNames.front();
    // The class text, the mode and the tag's enabled state are left as the user had them.
    editor.classTextEnabled_ = true;
}

void SetPropertyChecked(TStyleEditor& editor, int number, bool checked) {
    editor.inputAt(number).checked = checked;
}

void SelectClassMode(TStyleEditor& editor) {
    editor.classTextEnabled_ = true;
    editor.tagTextEnabled_ = false;
    editor.mode_ = TSelectorMode::smClass;
}

void SelectTagMode(TStyleEditor& editor) {
    editor.classTextEnabled_ = false;
    editor.tagTextEnabled_ = true;
    editor.mode_ = TSelectorMode::smTag;
}

const std::string& SelectorText(const TStyleEditor& editor) {
    return editor.mode() == TSelectorMode::smClass ? editor.classText() : editor.tagText();
}

}  // namespace korvelin
