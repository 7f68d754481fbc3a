/*
 * Holds the CSS properties a style can set as one constant table, where a row ties a property's
 * number and CSS name to its Russian hint, kind of value, control names and choices. Callers reach
 * a row by its number, counted from 1, or walk the rows in that order through begin and end. The
 * same number ends the name of a check box. Nothing here changes at run time, so the references
 * and pointers handed out stay valid for the whole run.
 */
#include "catalogue.h"

#include <stdexcept>
#include <string>

namespace korvelin {

namespace {

using enum TValueKind;

// Choices for the vkList rows. The sizes are written by hand: an entry beyond the size does not
// compile, while a size left too large adds empty strings at the end.
constexpr std::array<std::string_view, 3> FontWeights = {"lighter", "bold", "bolder"};
constexpr std::array<std::string_view, 5> TextDecorations = {"none", "underline", "overline",
                                                             "line-through", "blink"};
constexpr std::array<std::string_view, 4> TextAligns = {"left", "right", "center", "justify"};
constexpr std::array<std::string_view, 3> FontStyles = {"normal", "italic", "oblique"};
constexpr std::array<std::string_view, 2> FontVariants = {"normal", "small-caps"};
constexpr std::array<std::string_view, 8> VerticalAligns = {
    "baseline", "sub", "super", "top", "text-top", "middle", "bottom", "text-bottom"};
// CSS keywords ignore case, so the mixed spelling names the same values as lower case would.
constexpr std::array<std::string_view, 4> TextTransforms = {"none", "Capitalize", "UPPERCASE",
                                                            "lowercase"};
constexpr std::array<std::string_view, 9> BorderStyles = {
    "none", "dotted", "dashed", "solid", "double", "groove", "ridge", "inset", "outset"};

// One text for the four padding rows, 21 to 24, whatever the side.
constexpr std::string_view PaddingHint = "Расстояние от шрифта до границы";

// clang-format off
constexpr std::array<TStyleProperty, TPropertyCatalogue::Count> Rows = {{
    {1,  "font-family",      "Выбор типа шрифта",                   vkFont,   "FontComboBox1", "",           {},              ""},
    {2,  "font-weight",      "Толщина шрифта",                      vkList,   "ComboBox1",     "",           FontWeights,     ""},
    {3,  "font-size",        "Размер шрифта",                       vkLength, "Edit1",         "ComboBox2",  LengthUnits,     "12"},
    {4,  "color",            "Цвет шрифта",                         vkColor,  "Edit2",         "",           {},              "FF0000"},
    {5,  "background-color", "Цвет фона",                           vkColor,  "Edit3",         "",           {},              "00FF00"},
    {6,  "margin-left",      "Левая граница шрифта",                vkLength, "Edit4",         "ComboBox3",  LengthUnits,     "12"},
    {7,  "margin-right",     "Правая граница шрифта",               vkLength, "Edit5",         "ComboBox4",  LengthUnits,     "12"},
    {8,  "margin-top",       "Верхняя граница шрифта",              vkLength, "Edit6",         "ComboBox5",  LengthUnits,     "12"},
    {9,  "text-decoration",  "Подчеркивание, зачеркивание и.т.д.",  vkList,   "ComboBox6",     "",           TextDecorations, ""},
    {10, "text-align",       "Выравнивание текста по горизонтали",  vkList,   "ComboBox7",     "",           TextAligns,      ""},
    {11, "text-indent",      "Определяет красную строку",           vkLength, "Edit7",         "ComboBox8",  LengthUnits,     "12"},
    {12, "line-height",      "Расстояние между строчками",          vkLength, "Edit8",         "ComboBox9",  LengthUnits,     "12"},
    {13, "font-style",       "Стиль шрифта",                        vkList,   "ComboBox10",    "",           FontStyles,      ""},
    {14, "font-variant",     "Преобразование в маленькие буквы",    vkList,   "ComboBox11",    "",           FontVariants,    ""},
    {15, "word-spacing",     "Расстояние между словами",            vkLength, "Edit9",         "ComboBox12", LengthUnits,     "12"},
    {16, "letter-spacing",   "Расстояние между буквами",            vkLength, "Edit10",        "ComboBox13", LengthUnits,     "12"},
    {17, "vertical-align",   "Выравнивание текста по вертикали",    vkList,   "ComboBox14",    "",           VerticalAligns,  ""},
    {18, "text-transform",   "Преобразование шрифта",               vkList,   "ComboBox15",    "",           TextTransforms,  ""},
    {19, "margin-bottom",    "Нижняя граница шрифта",               vkLength, "Edit11",        "ComboBox16", LengthUnits,     "12"},
    {20, "border-color",     "Цвет границы",                        vkColor,  "Edit12",        "",           {},              "0000FF"},
    {21, "padding-left",     PaddingHint,                           vkLength, "Edit13",        "ComboBox17", LengthUnits,     "12"},
    {22, "padding-right",    PaddingHint,                           vkLength, "Edit14",        "ComboBox18", LengthUnits,     "12"},
    {23, "padding-top",      PaddingHint,                           vkLength, "Edit15",        "ComboBox19", LengthUnits,     "12"},
    {24, "padding-bottom",   PaddingHint,                           vkLength, "Edit16",        "ComboBox20", LengthUnits,     "12"},
    {25, "border-style",     "Стиль границы",                       vkList,   "ComboBox21",    "",           BorderStyles,    ""},
}};
// clang-format on

constexpr std::string_view CheckBoxPrefix = "CheckBox";

}  // namespace

// Lookups read the constexpr table above, not members of this object, so they find it filled even
// during the static initialisation of other files.
const TPropertyCatalogue StyleProperties;

// Takes the row by position, without a search: 17 gives Rows[16], vertical-align. The row's own
// number is not compared, so the rows must stay in number order without gaps.
const TStyleProperty& TPropertyCatalogue::operator[](int number) const {
    // Tested while still a signed int: for 0 the index would be -1, which the cast below turns
    // into a huge unsigned value.
    if (number < 1 || number > Count) {
        throw std::out_of_range("no style property number " + std::to_string(number));
    }
    return Rows[static_cast<std::size_t>(number - 1)];
}

const TStyleProperty* TPropertyCatalogue::begin() const {
    return Rows.data();
}

// One past the last row: a limit for loops, not to be dereferenced.
const TStyleProperty* TPropertyCatalogue::end() const {
    return Rows.data() + Rows.size();
}

// Joins prefix and number, so 7 gives "CheckBox7". Unlike operator[], it does not check the range.
std::string TPropertyCatalogue::checkBoxName(int number) {
    return std::string(CheckBoxPrefix) + std::to_string(number);
}

}  // namespace korvelin
