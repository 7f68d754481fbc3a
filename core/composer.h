// Turns the ticked properties of the editor into one CSS rule at the end of the sheet,
// refusing a second rule for a selector already used.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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
    // Where header would sit in slots_: the slot holding it, or the empty slot that ends its
    // probe sequence.
    std::size_t findSlot(std::string_view header, std::size_t hash) const;
    void rememberHeader(std::string header);

    std::vector<std::string> lines_;
    std::vector<std::string> headers_;
    // An open-addressing index of headers_, at most half full, so that the duplicate test
    // costs one probe or two however many rules there are. A slot holds the header's
    // position plus one in its low half (0: empty) and the top of its hash in its high half.
    std::vector<std::uint64_t> slots_;

    friend TAddResult AddStyle(TStyleEditor&, TStyleSheet&);
    friend void ClearSheet(TStyleSheet&);
};

}  // namespace korvelin
