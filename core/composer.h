// Turns the ticked properties of the editor into one CSS rule at the end of the sheet,
// refusing a second rule for a selector already used.
#pragma once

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
    // The sheet's text, line by line, exactly as it is saved.
    const std::vector<std::string>& lines() const { return lines_; }
    // Every header line ever appended, in order. Survives ClearSheet, so a selector once used
    // stays refused for the whole run.
    const std::vector<std::string>& headers() const { return headers_; }
    bool isHeaderUsed(std::string_view header) const;

private:
    // Hashing for look-ups by string_view, without making a string of it.
    struct THeaderHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view header) const {
            return std::hash<std::string_view>{}(header);
        }
    };

    std::vector<std::string> lines_;
    std::vector<std::string> headers_;
    // The same headers as headers_, so that the duplicate test is one look-up however many
    // rules there are.
    std::unordered_set<std::string, THeaderHash, std::equal_to<>> usedHeaders_;

    friend TAddResult AddStyle(TStyleEditor&, TStyleSheet&);
    friend void ClearSheet(TStyleSheet&);
};

}  // namespace korvelin
