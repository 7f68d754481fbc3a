#include "sheet_file.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

namespace korvelin {

namespace fs = std::filesystem;

namespace {

// ---- Code pages -------------------------------------------------------------------------

constexpr char32_t ReplacementCharacter = 0xFFFD;

// Decodes one UTF-8 character at text[pos] and advances pos. A byte that does not begin a
// valid, shortest-form sequence yields U+FFFD and is skipped alone, so nothing typed is lost
// silently and the rest of the text still decodes.
char32_t nextCodePoint(std::string_view text, std::size_t& pos) {
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byteAt(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    int length = 0;
    char32_t codePoint = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, codePoint = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, codePoint = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, codePoint = lead & 0x07, minimum = 0x10000;
    }
    if (length == 0 || pos + length > text.size()) {
        ++pos;
        return ReplacementCharacter;
    }
    for (int i = 1; i < length; ++i) {
        const unsigned char next = byteAt(pos + i);
        if ((next & 0xC0) != 0x80) {
            ++pos;
            return ReplacementCharacter;
        }
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        ++pos;
        return ReplacementCharacter;
    }
    pos += length;
    return codePoint;
}

// Maps Unicode code points to the bytes of one single-byte code page, read from iconv once
// per save: 256 tiny conversions, then a table look-up per character.
class TSingleByteEncoder {
public:
    explicit TSingleByteEncoder(std::string_view codePage) : bytes_(BasicPlaneSize, NoByte) {
        const std::string name(codePage);
        iconv_t cd = iconv_open("UTF-32LE", name.c_str());
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            throw std::invalid_argument("unknown code page " + name);
        }
        bool singleByte = true;
        for (int byte = 0; byte < 256 && singleByte; ++byte) {
            char in = static_cast<char>(byte);
            std::array<unsigned char, 16> out{};
            char* inPtr = &in;
            std::size_t inLeft = 1;
            char* outPtr = reinterpret_cast<char*>(out.data());
            std::size_t outLeft = out.size();
            iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
            if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
                // A byte the code page leaves undefined is fine; one that starts a longer
                // sequence means the code page is not single-byte.
                singleByte = errno == EILSEQ;
                continue;
            }
            const std::size_t produced = out.size() - outLeft;
            if (produced == 0) {
                singleByte = false;  // a shift byte of a stateful encoding
            } else if (produced == 4) {
                const char32_t codePoint = static_cast<char32_t>(out[0]) | (out[1] << 8) |
                                           (out[2] << 16) | (static_cast<char32_t>(out[3]) << 24);
                // The first byte for a character wins.
                if (codePoint < BasicPlaneSize && bytes_[codePoint] == NoByte) {
                    bytes_[codePoint] = static_cast<std::int16_t>(byte);
                }
            }
            // A byte that decodes to two characters cannot stand for either of them alone.
        }
        iconv_close(cd);
        if (!singleByte) {
            throw std::invalid_argument(name + " is not a single-byte code page");
        }
        asciiUnchanged_ = true;
        for (char32_t c = 0; c < 0x80; ++c) {
            asciiUnchanged_ = asciiUnchanged_ && bytes_[c] == static_cast<std::int16_t>(c);
        }
    }

    // The most bytes one byte of UTF-8 can turn into: an invalid byte becomes "\\fffd ".
    static constexpr std::size_t MaxGrowth = 6;

    // Writes the UTF-8 text in the code page to out, which has room for MaxGrowth bytes per
    // byte of text; returns the end of what was written.
    char* encode(std::string_view text, char* out) const {
        if (asciiUnchanged_ && isAscii(text)) {
            // Nearly every line of a sheet: copied as it is.
            std::memcpy(out, text.data(), text.size());
            return out + text.size();
        }
        std::size_t pos = 0;
        while (pos < text.size()) {
            const auto byte = static_cast<unsigned char>(text[pos]);
            if (byte < 0x80 && asciiUnchanged_) {
                *out++ = static_cast<char>(byte);
                ++pos;
                continue;
            }
            const char32_t codePoint = nextCodePoint(text, pos);
            if (codePoint < BasicPlaneSize && bytes_[codePoint] != NoByte) {
                *out++ = static_cast<char>(bytes_[codePoint]);
            } else {
                out = writeEscape(out, codePoint);
            }
        }
        return out;
    }

private:
    static constexpr char32_t BasicPlaneSize = 0x10000;
    static constexpr std::int16_t NoByte = -1;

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

    // CSS's hexadecimal escape; the space ends it and is not part of the text.
    static char* writeEscape(char* out, char32_t codePoint) {
        static constexpr char Digits[] = "0123456789abcdef";
        char buffer[8];
        int length = 0;
        do {
            buffer[length++] = Digits[codePoint & 0xF];
            codePoint >>= 4;
        } while (codePoint != 0);
        *out++ = '\\';
        while (length > 0) {
            *out++ = buffer[--length];
        }
        *out++ = ' ';
        return out;
    }

    std::vector<std::int16_t> bytes_;  // by code point; NoByte where the code page has none
    bool asciiUnchanged_ = false;
};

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

bool isSingleByteCodePage(std::string_view codePage) {
    try {
        TSingleByteEncoder probe(codePage);
        return true;
    } catch (const std::invalid_argument&) {
        return false;
    }
}

struct TLanguageCodePage {
    std::string_view language;
    std::string_view codePage;
};

// The ANSI code page Windows uses for each language; any other language gets CP1252.
constexpr std::array<TLanguageCodePage, 26> LanguageCodePages = {{
    {"ru", "CP1251"}, {"uk", "CP1251"}, {"be", "CP1251"}, {"bg", "CP1251"}, {"sr", "CP1251"},
    {"mk", "CP1251"}, {"cs", "CP1250"}, {"pl", "CP1250"}, {"hu", "CP1250"}, {"sk", "CP1250"},
    {"sl", "CP1250"}, {"hr", "CP1250"}, {"ro", "CP1250"}, {"sq", "CP1250"}, {"el", "CP1253"},
    {"tr", "CP1254"}, {"az", "CP1254"}, {"he", "CP1255"}, {"ar", "CP1256"}, {"fa", "CP1256"},
    {"ur", "CP1256"}, {"et", "CP1257"}, {"lv", "CP1257"}, {"lt", "CP1257"}, {"vi", "CP1258"},
    {"th", "CP874"},
}};

constexpr std::string_view DefaultCodePage = "CP1252";

// ---- Files ------------------------------------------------------------------------------

[[noreturn]] void throwCannotCreate(const fs::path& path) {
    throw TSaveError("Cannot create file " + path.string());
}

[[noreturn]] void throwWriteError() {
    throw TSaveError("Stream write error");
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Closes a descriptor on every path out of a scope.
class TFileDescriptor {
public:
    explicit TFileDescriptor(int fd = -1) : fd_(fd) {}
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    ~TFileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    // Closes now and says whether the close reported the data written.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// Follows symbolic links, so that saving through a link replaces the file it points to and
// keeps the link.
fs::path resolveLinks(fs::path path) {
    constexpr int MaxLinks = 40;
    std::error_code error;
    for (int i = 0; i < MaxLinks && fs::is_symlink(path, error); ++i) {
        const fs::path link = fs::read_symlink(path, error);
        if (error) {
            break;
        }
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    return path;
}

// Creates a new, empty file beside the target, with a name no other file has.
int createTemporary(const fs::path& target, fs::path& temporary) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = directory / ("." + target.filename().string() + "." +
                                 std::to_string(random() % 1000000000) + ".tmp");
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

}  // namespace

std::string CodePageForLocale(std::string_view localeName) {
    const std::size_t dot = localeName.find('.');
    if (dot != std::string_view::npos) {
        std::string_view codeset = localeName.substr(dot + 1);
        codeset = codeset.substr(0, codeset.find('@'));
        if (!codeset.empty() && isSingleByteCodePage(codeset)) {
            return std::string(codeset);
        }
    }
    const std::string_view language = localeName.substr(0, localeName.find_first_of("_.@"));
    for (const TLanguageCodePage& entry : LanguageCodePages) {
        if (entry.language == language) {
            return std::string(entry.codePage);
        }
    }
    return std::string(DefaultCodePage);
}

std::string SystemCodePage() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            return CodePageForLocale(value);
        }
    }
    return CodePageForLocale("C");
}

std::string EncodeSheet(const std::vector<std::string>& lines, std::string_view codePage) {
    std::string bytes;
    encodeLines(lines, TSingleByteEncoder(codePage), [&](std::string_view chunk) {
        bytes += chunk;
        return true;
    });
    return bytes;
}

void SaveStyleSheet(const TStyleSheet& sheet, const std::string& chosenName,
                    std::string_view codePage) {
    const TSingleByteEncoder encoder(codePage);
    const auto writeSheet = [&](int fd) {
        off_t written = 0;
        return encodeLines(sheet.lines(), encoder, [fd, &written](std::string_view chunk) {
            if (!writeAll(fd, chunk)) {
                return false;
            }
            // Start putting each chunk on disk while the next is encoded, so that the final
            // fsync has little left to wait for.
            ::sync_file_range(fd, written, static_cast<off_t>(chunk.size()), SYNC_FILE_RANGE_WRITE);
            written += static_cast<off_t>(chunk.size());
            return true;
        });
    };

    std::error_code error;
    fs::path path = fs::absolute(chosenName + ".css", error);
    if (error) {
        path = chosenName + ".css";
    }
    const fs::path target = resolveLinks(path);

    // An existing file must be one we may write, as a plain truncating save would need.
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        throwCannotCreate(path);
    }
    TFileDescriptor direct(exists ? ::open(target.c_str(), O_WRONLY | O_CLOEXEC) : -1);
    if (exists && direct.get() < 0) {
        throwCannotCreate(path);
    }

    fs::path temporary;
    TFileDescriptor file(createTemporary(target, temporary));
    if (file.get() < 0) {
        if (direct.get() < 0) {
            throwCannotCreate(path);
        }
        // The directory takes no new file, but the file itself is writable: overwrite it in
        // place, the only way left.
        if (::ftruncate(direct.get(), 0) != 0 || !writeSheet(direct.get()) || !direct.close()) {
            throwWriteError();
        }
        return;
    }

    const auto discard = [&] {
        ::unlink(temporary.c_str());
        throwWriteError();
    };
    if (exists) {
        ::fchmod(file.get(), existing.st_mode & 07777);
        // Keep the owner when saving over someone else's file; only possible with the right.
        if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) {
            [[maybe_unused]] const int ignored =
                ::fchown(file.get(), existing.st_uid, existing.st_gid);
        }
    }
    if (!writeSheet(file.get()) || ::fsync(file.get()) != 0 || !file.close()) {
        discard();
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        throwCannotCreate(path);
    }
    // Make the rename itself durable.
    TFileDescriptor directory(
        ::open(temporary.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) {
        ::fsync(directory.get());
    }
}

}  // namespace korvelin
