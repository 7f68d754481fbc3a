// Writing the sheet as a ".css" file: single-byte text in the system's ANSI code page,
// every line ended by CR LF.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "composer.h"

namespace korvelin {

// A save that failed; what() is the message the user is shown.
class TSaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The iconv name of the code page the sheet is written in: the locale's own charset when it
// is single-byte, otherwise the Windows ANSI code page of the locale's language ("CP1252" when
// nothing better is known). The locale is read from LC_ALL, LC_CTYPE and LANG, in that order,
// so the choice holds even where that locale is not installed.
std::string SystemCodePage();

// The same choice for a given locale name such as "ru_RU.UTF-8".
std::string CodePageForLocale(std::string_view localeName);

// The file's bytes: each line followed by CR LF, in the given single-byte code page.
// Characters the code page lacks are written as CSS escapes ("\416 "), which CSS reads as
// the same character; a byte that is not valid UTF-8 is written as U+FFFD's escape.
// Throws std::invalid_argument for a code page iconv does not know or that is not single-byte.
std::string EncodeSheet(const std::vector<std::string>& lines, std::string_view codePage);

// Writes the sheet to chosenName + ".css", always appending the suffix, replacing any file of
// that name without asking. The old file is replaced only once the new one is completely on
// disk. Throws TSaveError: "Cannot create file <absolute path>" or "Stream write error".
void SaveStyleSheet(const TStyleSheet& sheet, const std::string& chosenName,
                    std::string_view codePage);

}  // namespace korvelin
