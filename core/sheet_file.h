// Writing the sheet as a ".css" file: single-byte text in the system's ANSI code page (see
// code_page.h), every line ended by CR LF, put in place by ReplaceFileContent (see
// safe_file.h for exactly what a save promises and when it writes in place).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "code_page.h"
#include "composer.h"
#include "safe_file.h"

namespace korvelin {

// The file's bytes: each line followed by CR LF, in the given single-byte code page, with a CSS
// escape for each character the code page lacks; drawn whole from the source a save writes.
// Throws std::invalid_argument for a code page iconv does not know or that is not single-byte.
std::string EncodeSheet(const std::vector<std::string>& lines, std::string_view codePage);

// Writes the sheet to chosenName + ".css", always appending the suffix, replacing any file of
// that name without asking. A save that fails leaves the file it was to replace as it was,
// and leaves no other file behind. Throws TSaveError: "Cannot create file <absolute path>"
// when the file cannot be opened or created, "Stream write error" when the text cannot be
// written or will not fit. Throws std::invalid_argument, before any file is touched, for a code
// page the encoder cannot use (as EncodeSheet), and lets std::bad_alloc through, the files as
// they were.
void SaveStyleSheet(const TStyleSheet& sheet, const std::string& chosenName,
                    std::string_view codePage);

}  // namespace korvelin
