#include "code_page.h"

#include <iconv.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace korvelin {

namespace {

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
    std::size_t length = 0;
    char32_t codePoint = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, codePoint = lead & 0x1Fu, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, codePoint = lead & 0x0Fu, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, codePoint = lead & 0x07u, minimum = 0x10000;
    }
    if (length == 0 || pos + length > text.size()) {
        ++pos;
        return ReplacementCharacter;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byteAt(pos + i);
        if ((next & 0xC0) != 0x80) {
            ++pos;
            return ReplacementCharacter;
        }
        codePoint = (codePoint << 6) | (next & 0x3Fu);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        ++pos;
        return ReplacementCharacter;
    }
    pos += length;
    return codePoint;
}

std::size_t hexDigits(char32_t codePoint) {
    std::size_t digits = 1;
    while (codePoint >>= 4) {
        ++digits;
    }
    return digits;
}

// CSS's hexadecimal escape; the space ends it and is not part of the text.
char* writeEscape(char* out, char32_t codePoint) {
    static constexpr char Digits[] = "0123456789abcdef";
    *out++ = '\\';
    for (std::size_t digit = hexDigits(codePoint); digit-- > 0;) {
        *out++ = Digits[(codePoint >> (4 * digit)) & 0xF];
    }
    *out++ = ' ';
    return out;
}

// The code page's byte for a character, or its escape where the code page has none.
char* writeCharacter(char* out, std::int16_t mapped, char32_t codePoint) {
    if (mapped < 0) {
        return writeEscape(out, codePoint);
    }
    *out++ = static_cast<char>(mapped);
    return out;
}

// Closes an iconv descriptor on every path out of a scope.
class TConverter {
public:
    TConverter(const char* to, const std::string& from) : cd_(iconv_open(to, from.c_str())) {}
    TConverter(const TConverter&) = delete;
    TConverter& operator=(const TConverter&) = delete;
    ~TConverter() {
        if (valid()) {
            iconv_close(cd_);
        }
    }
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

// The ANSI code page Windows uses for each language it names; every one is single-byte.
struct TLanguageCodePage {
    std::string_view language;  // "ru", or with the locale's modifier: "sr@latin"
    std::string_view codePage;
};
constexpr std::array<TLanguageCodePage, 35> LanguageTable = {{
    {"ru", "CP1251"}, {"uk", "CP1251"},       {"be", "CP1251"}, {"bg", "CP1251"}, {"sr", "CP1251"},
    {"mk", "CP1251"}, {"kk", "CP1251"},       {"ky", "CP1251"}, {"tt", "CP1251"}, {"mn", "CP1251"},
    {"tg", "CP1251"}, {"ba", "CP1251"},       {"cs", "CP1250"}, {"pl", "CP1250"}, {"hu", "CP1250"},
    {"sk", "CP1250"}, {"sl", "CP1250"},       {"hr", "CP1250"}, {"ro", "CP1250"}, {"sq", "CP1250"},
    {"bs", "CP1250"}, {"sr@latin", "CP1250"}, {"el", "CP1253"}, {"tr", "CP1254"}, {"az", "CP1254"},
    {"he", "CP1255"}, {"ar", "CP1256"},       {"fa", "CP1256"}, {"ur", "CP1256"}, {"et", "CP1257"},
    {"lv", "CP1257"}, {"lt", "CP1257"},       {"vi", "CP1258"}, {"th", "CP874"},  {"en", "CP1252"},
}};

bool isSingleByteCodePage(std::string_view codePage) {
    try {
        TSingleByteEncoder probe(codePage);
        return true;
    } catch (const std::invalid_argument&) {
        return false;
    }
}

}  // namespace

TSingleByteEncoder::TSingleByteEncoder(std::string_view codePage) : bytes_(BasicPlaneSize, NoByte) {
    const std::string name(codePage);
    const TConverter converter("UTF-32LE", name);
    if (!converter.valid()) {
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
        iconv(converter.get(), nullptr, nullptr, nullptr, nullptr);  // the initial state
        if (iconv(converter.get(), &inPtr, &inLeft, &outPtr, &outLeft) ==
            static_cast<std::size_t>(-1)) {
            // A byte the code page leaves undefined is fine; one that starts a longer sequence
            // means the code page is not single-byte.
            singleByte = errno == EILSEQ;
            continue;
        }
        // Code pages with combining marks (CP1255, CP1258) hold a letter back in case a mark
        // follows; the flush gives it out.
        iconv(converter.get(), nullptr, nullptr, &outPtr, &outLeft);
        const std::size_t produced = out.size() - outLeft;
        if (produced == 0) {
            singleByte = false;  // a shift byte of a stateful encoding
        } else if (produced == 4) {
            const char32_t codePoint =
                static_cast<char32_t>(out[0]) | static_cast<char32_t>(out[1]) << 8 |
                static_cast<char32_t>(out[2]) << 16 | static_cast<char32_t>(out[3]) << 24;
            // The first byte for a character wins.
            if (codePoint < BasicPlaneSize && bytes_[codePoint] == NoByte) {
                bytes_[codePoint] = static_cast<std::int16_t>(byte);
            }
        }
        // A byte that decodes to two characters cannot stand for either of them alone.
    }
    if (!singleByte) {
        throw std::invalid_argument(name + " is not a single-byte code page");
    }
    asciiUnchanged_ = true;
    for (char32_t c = 0; c < 0x80; ++c) {
        asciiUnchanged_ = asciiUnchanged_ && bytes_[c] == static_cast<std::int16_t>(c);
    }
}

char* TSingleByteEncoder::encodeByCharacter(std::string_view text, char* out) const {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t codePoint = nextCodePoint(text, pos);
        const std::int16_t mapped = byteFor(codePoint);
        out = writeCharacter(out, mapped, codePoint);
    }
    return out;
}

// A line that is not all ASCII is still mostly ASCII, and what is not is mostly letters of two
// bytes (Cyrillic, Latin with accents): ASCII is copied eight bytes at a time and a run of
// valid two-byte sequences goes straight to the table; anything else takes the general decoder.
char* TSingleByteEncoder::encodeCharacters(std::string_view text, char* out) const {
    constexpr std::uint64_t HighBits = 0x8080808080808080u;
    const char* in = text.data();
    const char* const end = in + text.size();
    while (in != end) {
        if (asciiUnchanged_) {
            while (end - in >= 8) {
                std::uint64_t word;
                std::memcpy(&word, in, sizeof word);
                // Eight bytes always fit: out has room for several per byte still to come.
                std::memcpy(out, &word, sizeof word);
                const std::uint64_t high = word & HighBits;
                if (high != 0) {
                    // The bytes before the first that is not ASCII are kept; the rest are
                    // written again below. The first byte in memory is the word's lowest.
                    const auto ascii = static_cast<std::size_t>(
                        (std::endian::native == std::endian::little ? std::countr_zero(high)
                                                                    : std::countl_zero(high)) /
                        8);
                    in += ascii;
                    out += ascii;
                    break;
                }
                in += 8;
                out += 8;
            }
            while (in != end && static_cast<unsigned char>(*in) < 0x80) {
                *out++ = *in++;
            }
        }
        // C0 and C1 would be overlong forms of ASCII; a second byte must be a continuation.
        while (end - in >= 2) {
            const auto lead = static_cast<unsigned char>(in[0]);
            const auto next = static_cast<unsigned char>(in[1]);
            if (lead < 0xC2 || lead > 0xDF || (next & 0xC0) != 0x80) {
                break;
            }
            const char32_t codePoint = (lead & 0x1Fu) << 6 | (next & 0x3Fu);
            in += 2;
            out = writeCharacter(out, bytes_[codePoint], codePoint);
        }
        if (in == end || (asciiUnchanged_ && static_cast<unsigned char>(*in) < 0x80)) {
            continue;
        }
        std::size_t pos = static_cast<std::size_t>(in - text.data());
        const char32_t codePoint = nextCodePoint(text, pos);
        in = text.data() + pos;
        out = writeCharacter(out, byteFor(codePoint), codePoint);
    }
    return out;
}

std::string CodePageForLocale(std::string_view localeName) {
    // language[_territory][.codeset][@modifier]
    const std::size_t at = localeName.find('@');
    const std::string_view modifier =
        at == std::string_view::npos ? std::string_view() : localeName.substr(at + 1);
    const std::string_view name = localeName.substr(0, at);
    const std::size_t dot = name.find('.');
    if (dot != std::string_view::npos) {
        const std::string_view codeset = name.substr(dot + 1);
        if (!codeset.empty() && isSingleByteCodePage(codeset)) {
            return std::string(codeset);
        }
    }
    const std::string language(name.substr(0, name.find_first_of("_.")));
    const std::string withModifier = language + "@" + std::string(modifier);
    for (const std::string& key : {withModifier, language}) {
        for (const TLanguageCodePage& entry : LanguageTable) {
            if (entry.language == key) {
                return std::string(entry.codePage);
            }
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

}  // namespace korvelin
