// Turns the ticked properties of the editor into one CSS rule at the end of the sheet,
// refusing a second rule for a selector already used.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "editor.h"

namespace korvelin {

enum class TAddResult { arAdded, arDuplicate };

class TStyleSheet;

TAddResult AddStyle(TStyleEditor& editor, TStyleSheet& sheet);
void ClearSheet(TStyleSheet& sheet);

class TStyleSheet {
public:
    // The sheet's text, line by line, exactly as it is saved.
    const std::vector<std::string>& lines() const { return lines_; }
    // Every header line ever appended. Survives ClearSheet, so a selector once used stays
    // refused for the whole run; a set, so that the test is one look-up however many rules
    // there are.
    const std::unordered_set<std::string>& headers() const { return headers_; }

private:
    std::vector<std::string> lines_;
    std::unordered_set<std::string> headers_;

    friend TAddResult AddStyle(TStyleEditor&, TStyleSheet&);
    friend void ClearSheet(TStyleSheet&);
};

}  // namespace korvelin
