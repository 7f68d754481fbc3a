#include "sheet_file.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>

#include "safe_file.h"

namespace korvelin {

namespace {

// The encoder of a code page, made once: reading its table from iconv costs more than encoding
// a small sheet.
const TSingleByteEncoder& encoderFor(std::string_view codePage) {
    static std::mutex guard;
    static std::map<std::string, TSingleByteEncoder, std::less<>> encoders;
    const std::lock_guard lock(guard);
    auto found = encoders.find(codePage);
    if (found == encoders.end()) {
        found = encoders.emplace(std::string(codePage), TSingleByteEncoder(codePage)).first;
    }
    return found->second;
}

}  // namespace

std::string EncodeSheet(const std::vector<std::string>& lines, std::string_view codePage) {
    const TSingleByteEncoder& encoder = encoderFor(codePage);
    // Room for the text as it is, and for the longest line grown to its most: a line that
    // grows (a character written as an escape) is all that can make the text longer.
    std::size_t size = 0;
    std::size_t longest = 0;
    for (const std::string& line : lines) {
        size += line.size() + 2;
        longest = std::max(longest, line.size());
    }
    std::string bytes(size + (TSingleByteEncoder::MaxGrowth - 1) * longest, '\0');
    std::size_t used = 0;
    for (const std::string& line : lines) {
        const std::size_t room = line.size() * TSingleByteEncoder::MaxGrowth + 2;
        if (bytes.size() - used < room) {
            bytes.resize(std::max(used + room, bytes.size() * 2));
        }
        char* end = encoder.encode(line, bytes.data() + used);
        *end++ = '\r';
        *end++ = '\n';
        used = static_cast<std::size_t>(end - bytes.data());
    }
    bytes.resize(used);
    return bytes;
}

void SaveStyleSheet(const TStyleSheet& sheet, const std::string& chosenName,
                    std::string_view codePage) {
    const std::string bytes = EncodeSheet(sheet.lines(), codePage);
    std::error_code error;
    std::string path = std::filesystem::absolute(chosenName + ".css", error).string();
    if (error) {
        path = chosenName + ".css";
    }
    ReplaceFileContent(path, bytes);
}

}  // namespace korvelin
