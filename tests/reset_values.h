// The inputs' texts after a reset, by property number, written out here rather than read from
// the catalogue so that a wrong catalogue row shows. The font family (1) depends on the fonts
// installed: the reset picks the third.
#pragma once

#include <string>

namespace korvelin::testing {

struct TResetValue {
    int number;
    std::string value;
    std::string unit;
};

inline const TResetValue ResetValues[] = {
    {2, "lighter", ""}, {3, "12", "%"},  {4, "FF0000", ""},  {5, "00FF00", ""},
    {6, "12", "%"},     {7, "12", "%"},  {8, "12", "%"},     {9, "none", ""},
    {10, "left", ""},   {11, "12", "%"}, {12, "12", "%"},    {13, "normal", ""},
    {14, "normal", ""}, {15, "12", "%"}, {16, "12", "%"},    {17, "baseline", ""},
    {18, "none", ""},   {19, "12", "%"}, {20, "0000FF", ""}, {21, "12", "%"},
    {22, "12", "%"},    {23, "12", "%"}, {24, "12", "%"},    {25, "none", ""},
};

}  // namespace korvelin::testing
