// The code page a sheet is saved in, chosen from the locale, and the conversion of UTF-8 text
// to it, with a CSS escape for every character the code page lacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace korvelin {

// The iconv name of the code page the sheet is written in: the locale's own charset when it
// is single-byte, otherwise the Windows ANSI code page of the locale's language (DefaultCodePage
// for a language Windows gives none). The locale is read from LC_ALL, LC_CTYPE and
// LANG, in that order, so the choice holds even where that locale is not installed.
std::string SystemCodePage();

// The same choice for a given locale name such as "ru_RU.UTF-8" or "sr_RS.UTF-8@latin".
std::string CodePageForLocale(std::string_view localeName);

inline constexpr std::string_view DefaultCodePage = "CP1252";

// Maps Unicode text to the bytes of one single-byte code page, read from iconv once: 256 tiny
// conversions, then a table look-up per character.
class TSingleByteEncoder {
public:
    // Throws std::invalid_argument for a code page iconv does not know or that is not
    // single-byte.
    explicit TSingleByteEncoder(std::string_view codePage);

    // The most bytes one byte of UTF-8 can turn into: an invalid byte becomes "\fffd ".
    static constexpr std::size_t MaxGrowth = 6;

    // Writes the UTF-8 text in the code page to out, which has room for MaxGrowth bytes per
    // byte of text, and returns the end of what was written. A character the code page lacks
    // becomes a CSS escape ("\416 "), which CSS reads as the same character; a byte that is not
    // valid UTF-8 becomes U+FFFD's escape.
    char* encode(std::string_view text, char* out) const {
        if (asciiUnchanged_ && isAscii(text)) {
            // Nearly every line of a sheet: copied as it is.
            std::memcpy(out, text.data(), text.size());
            return out + text.size();
        }
        return encodeCharacters(text, out);
    }

    // The same conversion through the general decoder alone, a character at a time: what
    // encode must give for every text, kept to check its quick paths against.
    char* encodeByCharacter(std::string_view text, char* out) const;

private:
    // Eight bytes at a time: this test runs over every byte of a sheet, and a byte at a time
    // it was a large part of a big save's cost (docs/benchmarks.md).
    static bool isAscii(std::string_view text) {
        std::uint64_t seen = 0;
        std::size_t pos = 0;
        for (; pos + 8 <= text.size(); pos += 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + pos, sizeof word);
            seen |= word;
        }
        if (pos < text.size() && text.size() >= 8) {
            // The last, partly overlapping word covers the tail in one load.
            std::uint64_t word;
            std::memcpy(&word, text.data() + text.size() - 8, sizeof word);
            seen |= word;
            pos = text.size();
        }
        for (; pos < text.size(); ++pos) {
            seen |= static_cast<unsigned char>(text[pos]);
        }
        return (seen & 0x8080808080808080u) == 0;
    }
    char* encodeCharacters(std::string_view text, char* out) const;

    static constexpr char32_t BasicPlaneSize = 0x10000;
    static constexpr std::int16_t NoByte = -1;

    // The byte for a code point, or NoByte.
    std::int16_t byteFor(char32_t codePoint) const {
        return codePoint < BasicPlaneSize ? bytes_[codePoint] : NoByte;
    }

    std::vector<std::int16_t> bytes_;  // by code point; NoByte where the code page has none
    bool asciiUnchanged_ = false;
};

}  // namespace korvelin
