// Every fact of the property table, written out a second time on purpose: the catalogue is the
// program's one source of them, so a slip there (a misspelt keyword, two rows' names or
// controls swapped, a tooltip changed) must fail a test that reads this copy instead.
#pragma once

#include <string_view>
#include <vector>

#include "core/catalogue.h"

namespace korvelin::testing {

// Holds a hand-kept copy of the property table as constant data, one row per property, with
// nothing computed from the catalogue; only the kind's type comes from there. Rows are filled by
// position, and most members are string views, so two swapped strings in a row still compile and
// only a failing comparison shows it. The views do not own their text and rely on the literals in
// the table, which live as long as the program. Rows that take units copy the shared unit list, so
// it must stay defined above the table.
struct TExpectedProperty {
    // Runs from 1 to 25 in table order and is not the suffix of the control's name: color is 4,
    // yet its field is Edit2.
    int number;
    std::string_view name;
    // Not unique: the four padding rows share one text, so a row cannot be looked up by it.
    std::string_view hint;
    TValueKind kind;
    std::string_view valueControl;
    // Named only in vkLength rows, where the number and its unit sit in separate controls; empty
    // for the other kinds.
    std::string_view unitControl;
    // Empty for the font and the colours. Order and letter case count when compared:
    // text-transform mixes "Capitalize", "UPPERCASE" and "lowercase".
    std::vector<std::string_view> choices;  // keywords; the units for lengths
    // The inputs' texts after a reset; empty for the font, which takes the third installed
    // family.
    std::string_view resetValue;
    // Set only where unitControl is: font-size resets to "12" and "%", while font-weight has
    // "lighter" and nothing here.
    std::string_view resetUnit;
};

// Shared by every vkLength row, so a change here alters what is expected of all of them. "%" comes
// first and is also those rows' reset unit.
inline const std::vector<std::string_view> ExpectedUnits = {"%",  "em", "ex", "px", "in",
                                                            "cm", "mm", "pt", "pc"};

// No row of the table refers to these; they stand apart from the properties. Some entries carry a
// pseudo-class, so an entry is not always a bare element name.
inline const std::vector<std::string_view> ExpectedTags = {
    "H1", "H2", "H3",        "H4",       "H5",     "H6", "BODY",
    "P",  "A",  "A:visited", "A:active", "A:link", "TD", "TR"};

// clang-format off
inline const TExpectedProperty ExpectedProperties[] = {
    {1, "font-family", "Выбор типа шрифта", TValueKind::vkFont, "FontComboBox1", "", {}, "", ""},
    {2, "font-weight", "Толщина шрифта", TValueKind::vkList, "ComboBox1", "",
     {"lighter", "bold", "bolder"}, "lighter", ""},
    {3, "font-size", "Размер шрифта", TValueKind::vkLength, "Edit1", "ComboBox2", ExpectedUnits, "12", "%"},
    {4, "color", "Цвет шрифта", TValueKind::vkColor, "Edit2", "", {}, "FF0000", ""},
    {5, "background-color", "Цвет фона", TValueKind::vkColor, "Edit3", "", {}, "00FF00", ""},
    {6, "margin-left", "Левая граница шрифта", TValueKind::vkLength, "Edit4", "ComboBox3", ExpectedUnits, "12", "%"},
    {7, "margin-right", "Правая граница шрифта", TValueKind::vkLength, "Edit5", "ComboBox4", ExpectedUnits, "12", "%"},
    {8, "margin-top", "Верхняя граница шрифта", TValueKind::vkLength, "Edit6", "ComboBox5", ExpectedUnits, "12", "%"},
    {9, "text-decoration", "Подчеркивание, зачеркивание и.т.д.", TValueKind::vkList, "ComboBox6", "",
     {"none", "underline", "overline", "line-through", "blink"}, "none", ""},
    {10, "text-align", "Выравнивание текста по горизонтали", TValueKind::vkList, "ComboBox7", "",
     {"left", "right", "center", "justify"}, "left", ""},
    {11, "text-indent", "Определяет красную строку", TValueKind::vkLength, "Edit7", "ComboBox8", ExpectedUnits, "12", "%"},
    {12, "line-height", "Расстояние между строчками", TValueKind::vkLength, "Edit8", "ComboBox9", ExpectedUnits, "12", "%"},
    {13, "font-style", "Стиль шрифта", TValueKind::vkList, "ComboBox10", "",
     {"normal", "italic", "oblique"}, "normal", ""},
    {14, "font-variant", "Преобразование в маленькие буквы", TValueKind::vkList, "ComboBox11", "",
     {"normal", "small-caps"}, "normal", ""},
    {15, "word-spacing", "Расстояние между словами", TValueKind::vkLength, "Edit9", "ComboBox12", ExpectedUnits, "12", "%"},
    {16, "letter-spacing", "Расстояние между буквами", TValueKind::vkLength, "Edit10", "ComboBox13", ExpectedUnits, "12", "%"},
    {17, "vertical-align", "Выравнивание текста по вертикали", TValueKind::vkList, "ComboBox14", "",
     {"baseline", "sub", "super", "top", "text-top", "middle", "bottom", "text-bottom"}, "baseline", ""},
    {18, "text-transform", "Преобразование шрифта", TValueKind::vkList, "ComboBox15", "",
     {"none", "Capitalize", "UPPERCASE", "lowercase"}, "none", ""},
    {19, "margin-bottom", "Нижняя граница шрифта", TValueKind::vkLength, "Edit11", "ComboBox16", ExpectedUnits, "12", "%"},
    {20, "border-color", "Цвет границы", TValueKind::vkColor, "Edit12", "", {}, "0000FF", ""},
    {21, "padding-left", "Расстояние от шрифта до границы", TValueKind::vkLength, "Edit13", "ComboBox17", ExpectedUnits, "12", "%"},
    {22, "padding-right", "Расстояние от шрифта до границы", TValueKind::vkLength, "Edit14", "ComboBox18", ExpectedUnits, "12", "%"},
    {23, "padding-top", "Расстояние от шрифта до границы", TValueKind::vkLength, "Edit15", "ComboBox19", ExpectedUnits, "12", "%"},
    {24, "padding-bottom", "Расстояние от шрифта до границы", TValueKind::vkLength, "Edit16", "ComboBox20", ExpectedUnits, "12", "%"},
    {25, "border-style", "Стиль границы", TValueKind::vkList, "ComboBox21", "",
     {"none", "dotted", "dashed", "solid", "double", "groove", "ridge", "inset", "outset"}, "none", ""},
};
// clang-format on

}  // namespace korvelin::testing
