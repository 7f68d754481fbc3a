// Turns the ticked properties of the editor into one CSS rule at the end of the sheet,
// refusing a second rule for a selector already used.
#pragma once

#include <deque>
#include <string>
#include <string_view>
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
    TStyleSheet() = default;
    // The used-header index points into headers_, so a copy would point into the original.
    TStyleSheet(const TStyleSheet&) = delete;
    TStyleSheet& operator=(const TStyleSheet&) = delete;

    // The sheet's text, line by line, exactly as it is saved.
    const std::vector<std::string>& lines() const { return lines_; }
    // Every header line ever appended, in order. Survives ClearSheet, so a selector once used
    // stays refused for the whole run.
    const std::deque<std::string>& headers() const { return headers_; }
    bool isHeaderUsed(std::string_view header) const { return usedHeaders_.contains(header); }

private:
    std::vector<std::string> lines_;
    std::deque<std::string> headers_;                   // a deque never moves its elements...
    std::unordered_set<std::string_view> usedHeaders_;  // ...so these views stay valid

    friend TAddResult AddStyle(TStyleEditor&, TStyleSheet&);
    friend void ClearSheet(TStyleSheet&);
};

}  // namespace korvelin
