// Drives the editor, the composer and the writer with any sequence of operations and any
// text, and checks each step against the rule model the window tests share (tests/rule_model.h):
// - after every operation, the sheet's lines and the Save state equal the model's;
// - after every add, the result equals a search of the model's headers from start to end;
// - after every save, the file's bytes equal the model's lines joined with CR LF, encoded one
//   character at a time by iconv, with a CSS escape for each character the code page lacks
//   and for each byte that is not UTF-8; and, where the text holds no backslash of its own,
//   decoding the file (code page, then escapes) gives back exactly the model's text.
#include <fuzzer/FuzzedDataProvider.h>
#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/sheet_file.h"
#include "tests/rule_model.h"
#include "tests/scratch_dir.h"

namespace {

using namespace korvelin;
namespace fs = std::filesystem;

constexpr const char* CodePages[] = {"CP1252",      "CP1251", "CP1253", "KOI8-R",
                                     "ISO-8859-15", "CP874",  "CP1255", "CP1258"};

// Code pages whose decoder joins a letter and a following mark into one character, so that a
// file read back need not give the same characters as were saved.
bool composesOnReading(const char* codePage) {
    return std::string_view(codePage) == "CP1255" || std::string_view(codePage) == "CP1258";
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "mismatch: %s\n", what);
    std::abort();
}

void check(bool condition, const char* what) {
    if (!condition) {
        fail(what);
    }
}

// Converts with iconv; false when iconv refuses any part. Descriptors are opened once.
bool convert(const char* to, const char* from, std::string_view in, std::string& out) {
    struct TDescriptors : std::map<std::pair<std::string, std::string>, iconv_t> {
        ~TDescriptors() {
            for (const auto& [names, cd] : *this) {
                iconv_close(cd);
            }
        }
    };
    static TDescriptors opened;
    iconv_t& cd = opened[{to, from}];
    if (cd == nullptr) {
        cd = iconv_open(to, from);
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            fail("iconv_open");
        }
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string buffer(in.size() * 4 + 16, '\0');
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char* outPtr = buffer.data();
    std::size_t outLeft = buffer.size();
    const bool ok = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) &&
                    iconv(cd, nullptr, nullptr, &outPtr, &outLeft) != static_cast<std::size_t>(-1);
    out.assign(buffer.data(), buffer.size() - outLeft);
    return ok;
}

void appendEscape(std::string& out, char32_t codePoint) {
    char text[16];
    std::snprintf(text, sizeof text, "\\%x ", static_cast<unsigned>(codePoint));
    out += text;
}

// The expected file bytes, character by character, independently of the writer's tables.
std::string referenceEncoding(std::string_view text, const char* codePage) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // The shortest prefix iconv takes as one character, if any.
        std::string utf32;
        std::size_t length = 1;
        for (; length <= 4 && pos + length <= text.size(); ++length) {
            if (convert("UTF-32LE", "UTF-8", text.substr(pos, length), utf32) &&
                utf32.size() == 4) {
                break;
            }
        }
        if (length > 4 || pos + length > text.size()) {
            appendEscape(out, 0xFFFD);
            ++pos;
            continue;
        }
        // One byte that reads back as this very character: iconv also gives the byte of a
        // character canonically equal to this one (CP1258's U+0301 for U+0341), which the
        // writer escapes, so as to keep the character exactly.
        const std::string character(text.substr(pos, length));
        std::string single;
        std::string back;
        if (convert(codePage, "UTF-8", character, single) && single.size() == 1 &&
            convert("UTF-8", codePage, single, back) && back == character) {
            out += single;
        } else {
            char32_t codePoint = 0;
            for (int i = 3; i >= 0; --i) {
                codePoint = (codePoint << 8) | static_cast<unsigned char>(utf32[i]);
            }
            appendEscape(out, codePoint);
        }
        pos += length;
    }
    return out;
}

// Reads a file back into UTF-8: the code page, then the CSS escapes.
std::string decodeFile(const std::string& bytes, const char* codePage) {
    std::string utf8;
    check(convert("UTF-8", codePage, bytes, utf8), "the file is in the code page");
    std::string out;
    for (std::size_t pos = 0; pos < utf8.size(); ++pos) {
        if (utf8[pos] != '\\') {
            out += utf8[pos];
            continue;
        }
        const std::size_t space = utf8.find(' ', pos);
        check(space != std::string::npos, "an escape ends in a space");
        const auto codePoint = static_cast<char32_t>(
            std::strtoul(utf8.substr(pos + 1, space - pos - 1).c_str(), nullptr, 16));
        std::string character;
        const std::string utf32(reinterpret_cast<const char*>(&codePoint), 4);
        check(convert("UTF-8", "UTF-32LE", utf32, character), "an escape names a character");
        out += character;
        pos = space;
    }
    return out;
}

bool isUtf8(std::string_view text) {
    std::string ignored;
    return convert("UTF-32LE", "UTF-8", text, ignored);
}

// The editor and the sheet against the model, after every operation.
void expectSameAs(const testing::TRuleModel& model, const TStyleEditor& editor,
                  const TStyleSheet& sheet) {
    for (const TStyleProperty& property : StyleProperties) {
        const TPropertyInput& state = editor.input(property.number);
        check(state.value == model.value[property.number], "value");
        check(state.unit == model.unit[property.number], "unit");
        check(state.checked == model.checked[property.number], "tick");
    }
    check(editor.classText() == model.classText && editor.tagText() == model.tagText,
          "selector texts");
    check((editor.mode() == TSelectorMode::smClass) == model.classMode, "mode");
    check(editor.classTextEnabled() == model.classEnabled, "class text enabled");
    check(editor.tagTextEnabled() == !model.classMode, "tag text enabled");
    check(SelectorText(editor) == (model.classMode ? model.classText : model.tagText), "selector");
    check(sheet.lines() == model.lines, "lines");
    check(sheet.headers() ==
              std::unordered_set<std::string>(model.headers.begin(), model.headers.end()),
          "headers");
    check(editor.saveEnabled() == model.saveEnabled, "save enabled");
}

// Removed when the run ends; left behind only by a run that crashed.
const fs::path& workDirectory() {
    static const korvelin::testing::TScratchDir directory(
        "korvelin-fuzz", fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path());
    if (directory.path().empty()) {
        fail("mkdtemp");
    }
    return directory.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // The reset takes the third installed family.
    const std::vector<std::string> fonts = {"Arial", "DejaVu Sans", "Tahoma"};
    TStyleEditor editor(fonts);
    TStyleSheet sheet;
    testing::TRuleModel model;
    ResetEditor(editor);
    model.reset(fonts[2]);

    for (int step = 0; step < 64 && input.remaining_bytes() > 0; ++step) {
        const int number = input.ConsumeIntegralInRange(1, TPropertyCatalogue::Count);
        switch (input.ConsumeIntegralInRange(0, 9)) {
            case 0:
                model.value[number] = input.ConsumeRandomLengthString(64);
                editor.setValue(number, model.value[number]);
                break;
            case 1:
                if (StyleProperties[number].kind == TValueKind::vkLength) {
                    model.unit[number] = input.ConsumeRandomLengthString(16);
                    editor.setUnit(number, model.unit[number]);
                }
                break;
            case 2:
                model.classText = input.ConsumeRandomLengthString(64);
                editor.setClassText(model.classText);
                break;
            case 3:
                model.tagText = input.ConsumeRandomLengthString(64);
                editor.setTagText(model.tagText);
                break;
            case 4:
                model.checked[number] = input.ConsumeBool();
                SetPropertyChecked(editor, number, model.checked[number]);
                break;
            case 5:
                model.selectMode(true);
                SelectClassMode(editor);
                break;
            case 6:
                model.selectMode(false);
                SelectTagMode(editor);
                break;
            case 7: {
                const TAddResult expected =
                    model.add() ? TAddResult::arDuplicate : TAddResult::arAdded;
                check(AddStyle(editor, sheet) == expected, "add result");
                break;
            }
            case 8:
                ResetEditor(editor);
                ClearSheet(sheet);
                model.reset(fonts[2]);
                break;
            case 9: {
                const char* codePage = CodePages[input.ConsumeIntegralInRange<std::size_t>(
                    0, std::size(CodePages) - 1)];
                const fs::path name = workDirectory() / "sheet";
                SaveStyleSheet(sheet, name.string(), codePage);
                std::ifstream file(name.string() + ".css", std::ios::binary);
                const std::string bytes{std::istreambuf_iterator<char>(file),
                                        std::istreambuf_iterator<char>()};
                const std::string joined = model.fileText();
                check(bytes == referenceEncoding(joined, codePage), "saved bytes");
                if (joined.find('\\') == std::string::npos && isUtf8(joined) &&
                    !composesOnReading(codePage)) {
                    check(decodeFile(bytes, codePage) == joined, "decoded file");
                }
                break;
            }
        }
        expectSameAs(model, editor, sheet);
    }
    return 0;
}
