#include "sheet_file.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>

#include "core/saving/content.h"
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

// The file's bytes, encoded a piece at a time as the save draws them, into one buffer used
// again for each piece: encoding a piece goes on while the disk takes the one before, and a
// large sheet is never held twice in memory.
class TSheetSource : public TContentSource {
public:
    TSheetSource(const std::vector<std::string>& lines, const TSingleByteEncoder& encoder)
        : lines_(lines), encoder_(encoder) {}

    void restart() override { next_ = 0; }

    std::string_view next() override {
        // In locals: every byte written through a char pointer could otherwise be taken to
        // change the members, which would be read again for each line.
        const std::string* line = lines_.data() + next_;
        const std::string* const last = lines_.data() + lines_.size();
        char* data = buffer_.data();
        std::size_t room = buffer_.size();
        std::size_t used = 0;
        for (; line != last && used < PieceSize; ++line) {
            const std::size_t most = line->size() * TSingleByteEncoder::MaxGrowth + 2;
            if (room - used < most) {
                buffer_.resize(std::max({used + most, PieceSize + most, room * 2}));
                data = buffer_.data();
                room = buffer_.size();
            }
            char* end = encoder_.encode(*line, data + used);
            end[0] = '\r';
            end[1] = '\n';
            used = static_cast<std::size_t>(end + 2 - data);
        }
        next_ = static_cast<std::size_t>(line - lines_.data());
        return {data, used};
    }

private:
    static constexpr std::size_t PieceSize = 1 << 20;

    const std::vector<std::string>& lines_;
    const TSingleByteEncoder& encoder_;
    std::size_t next_ = 0;
    std::string buffer_;
};

}  // namespace

std::string EncodeSheet(const std::vector<std::string>& lines, std::string_view codePage) {
    TSheetSource source(lines, encoderFor(codePage));
    return saving::wholeText(source);
}

void SaveStyleSheet(const TStyleSheet& sheet, const std::string& chosenName,
                    std::string_view codePage) {
    // The code page is checked before the file is touched.
    TSheetSource source(sheet.lines(), encoderFor(codePage));
    std::error_code error;
    std::string path = std::filesystem::absolute(chosenName + ".css", error).string();
    if (error) {
        path = chosenName + ".css";
    }
    ReplaceFileContent(path, source);
}

}  // namespace korvelin
