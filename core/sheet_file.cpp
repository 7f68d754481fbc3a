#include "sheet_file.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

#include "safe_file.h"

namespace korvelin {

namespace {

// Encodes the lines, each followed by CR LF, and hands the bytes to sink in chunks of about
// ChunkSize, so that a large sheet is never held twice in memory. Stops as soon as sink
// returns false, and returns what sink last returned.
template <class Sink>
bool encodeLines(const std::vector<std::string>& lines, const TSingleByteEncoder& encoder,
                 Sink&& sink) {
    constexpr std::size_t ChunkSize = 1 << 20;
    std::string chunk;
    std::size_t used = 0;
    for (const std::string& line : lines) {
        const std::size_t room = line.size() * TSingleByteEncoder::MaxGrowth + 2;
        if (chunk.size() - used < room) {
            chunk.resize(std::max(used + room, chunk.size() * 2));
        }
        char* end = encoder.encode(line, chunk.data() + used);
        *end++ = '\r';
        *end++ = '\n';
        used = static_cast<std::size_t>(end - chunk.data());
        if (used >= ChunkSize) {
            if (!sink(std::string_view(chunk.data(), used))) {
                return false;
            }
            used = 0;
        }
    }
    return used == 0 || sink(std::string_view(chunk.data(), used));
}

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
    std::string bytes;
    encodeLines(lines, encoderFor(codePage), [&](std::string_view chunk) {
        bytes += chunk;
        return true;
    });
    return bytes;
}

void SaveStyleSheet(const TStyleSheet& sheet, const std::string& chosenName,
                    std::string_view codePage) {
    const TSingleByteEncoder& encoder = encoderFor(codePage);
    std::error_code error;
    std::string path = std::filesystem::absolute(chosenName + ".css", error).string();
    if (error) {
        path = chosenName + ".css";
    }
    try {
        ReplaceFileContent(
            path, [&](const TByteSink& sink) { return encodeLines(sheet.lines(), encoder, sink); });
    } catch (const TReplaceError& failure) {
        throw TSaveError(failure.failure() == TReplaceFailure::rfCannotCreate
                             ? "Cannot create file " + path
                             : "Stream write error",
                         failure.error());
    }
}

}  // namespace korvelin
