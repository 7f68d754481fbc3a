// The state of every input of the main window, held apart from any widget toolkit.
// The window shows this model and forwards each user action to the operations below.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "catalogue.h"

namespace korvelin {

enum class TSelectorMode {
    smClass,  // the selector is the typed class text
    smTag,    // the selector is the tag drop-down's text
};

// One property's inputs.
struct TPropertyInput {
    bool checked = false;
    std::string value;  // the value control's text (the number, for lengths)
    std::string unit;   // lengths only
    // Whether the value control (and the unit's) may be used: whenever the property is ticked.
    bool enabled() const { return checked; }
};

class TStyleEditor;
class TStyleSheet;
enum class TAddResult;

void ResetEditor(TStyleEditor& editor);
void SetPropertyChecked(TStyleEditor& editor, int number, bool checked);
void SelectClassMode(TStyleEditor& editor);
void SelectTagMode(TStyleEditor& editor);
const std::string& SelectorText(const TStyleEditor& editor);

class TStyleEditor {
public:
    // The state as the window is loaded, before its first reset. The font families are the
    // installed ones, sorted and each once; the reset picks the third.
    explicit TStyleEditor(std::vector<std::string> fontFamilies = {});

    TSelectorMode mode() const { return mode_; }
    const std::string& classText() const { return classText_; }
    bool classTextEnabled() const { return classTextEnabled_; }
    const std::string& tagText() const { return tagText_; }
    bool tagTextEnabled() const { return tagTextEnabled_; }
    bool saveEnabled() const { return saveEnabled_; }
    const TPropertyInput& input(int number) const;

    // Typed or picked text, taken as it is: nothing is validated or trimmed.
    void setClassText(std::string text) { classText_ = std::move(text); }
    void setTagText(std::string text) { tagText_ = std::move(text); }
    void setValue(int number, std::string text);
    void setUnit(int number, std::string text);

private:
    // Only an add and the reset change whether Save is available.
    void setSaveEnabled(bool enabled) { saveEnabled_ = enabled; }
    TPropertyInput& inputAt(int number);

    TSelectorMode mode_ = TSelectorMode::smClass;
    std::string classText_ = "Class";
    bool classTextEnabled_ = false;
    std::string tagText_;
    bool tagTextEnabled_ = false;
    std::array<TPropertyInput, TPropertyCatalogue::Count> inputs_{};
    bool saveEnabled_ = false;
    std::vector<std::string> fontFamilies_;

    friend void ResetEditor(TStyleEditor&);
    friend void SetPropertyChecked(TStyleEditor&, int, bool);
    friend void SelectClassMode(TStyleEditor&);
    friend void SelectTagMode(TStyleEditor&);
    friend TAddResult AddStyle(TStyleEditor&, TStyleSheet&);
};

}  // namespace korvelin
