// The twenty-five CSS properties Korvelin can set, and everything that differs between them.
// The window, the reset and the composer all read this table and repeat none of it.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace korvelin {

// How a property's value is entered.
enum class TValueKind {
    vkFont,    // pick-only list of the installed font families
    vkList,    // editable list of keywords
    vkColor,   // one-line field, taken as typed
    vkLength,  // number field plus an editable list of units, written together
};

struct TStyleProperty {
    int number;             // 1..25: control numbers and the order of declarations
    std::string_view name;  // CSS name, also the check box caption
    std::string_view hint;  // check box tooltip
    TValueKind kind;
    std::string_view valueControl;  // holds the value (the number, for lengths)
    std::string_view unitControl;   // lengths only
    // Keywords for lists, the units for lengths; empty for colours and the font
    // (whose list is the installed families, known only at run time).
    std::span<const std::string_view> choices;
    // What a reset writes into the value control, for colours and lengths. Lists reset to
    // their first choice and the font to the third installed family, so they leave it empty.
    std::string_view resetValue;
};

inline constexpr std::array<std::string_view, 9> LengthUnits = {"%",  "em", "ex", "px", "in",
                                                                "cm", "mm", "pt", "pc"};

inline constexpr std::array<std::string_view, 14> TagNames = {
    "H1", "H2", "H3",        "H4",       "H5",     "H6", "BODY",
    "P",  "A",  "A:visited", "A:active", "A:link", "TD", "TR"};

// The property table, indexed by property number (1..25) and iterated in ascending number.
class TPropertyCatalogue {
public:
    static constexpr int Count = 25;

    const TStyleProperty& operator[](int number) const;
    const TStyleProperty* begin() const;
    const TStyleProperty* end() const;

    // "CheckBox<n>", the name of the property's check box.
    static std::string checkBoxName(int number);
};

extern const TPropertyCatalogue StyleProperties;

}  // namespace korvelin
