// Speed of the core: adding a rule to a sheet that already has many, and saving a large sheet
// against a plain write of the same bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "core/sheet_file.h"

namespace korvelin {
namespace {

namespace fs = std::filesystem;

// Unique class names ".r<n>", written without allocating a stream.
std::string className(std::size_t n) {
    char buffer[24] = ".r";
    const auto end = std::to_chars(buffer + 2, buffer + sizeof buffer, n).ptr;
    return {buffer, end};
}

// An editor with three properties ticked, as a typical rule has.
std::unique_ptr<TStyleEditor> typicalEditor() {
    auto editor = std::make_unique<TStyleEditor>(std::vector<std::string>{"A", "B", "Tahoma"});
    ResetEditor(*editor);
    for (int n : {1, 3, 4}) {
        SetPropertyChecked(*editor, n, true);
    }
    return editor;
}

// Cost of one add when the sheet already holds state.range(0) rules.
void BM_AddStyle(benchmark::State& state) {
    const auto used = static_cast<std::size_t>(state.range(0));
    auto editor = typicalEditor();
    auto sheet = std::make_unique<TStyleSheet>();
    std::size_t next = 0;
    for (; next < used; ++next) {
        editor->setClassText(className(next));
        AddStyle(*editor, *sheet);
    }
    for (auto _ : state) {
        editor->setClassText(className(next++));
        benchmark::DoNotOptimize(AddStyle(*editor, *sheet));
    }
    state.SetItemsProcessed(state.iterations());
}
// A fixed number of adds, so that the sheet stays near its starting size.
BENCHMARK(BM_AddStyle)
    ->Arg(1000)
    ->Arg(1000000)
    ->Iterations(20000)
    ->Repetitions(5)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kNanosecond);

constexpr std::size_t SheetLines = 1000000;

// A sheet of about a million lines, every property ticked; in Cyrillic, the class names and
// the typed values are Russian.
TStyleSheet& largeSheet(bool cyrillic) {
    static std::unique_ptr<TStyleSheet> sheets[2];
    std::unique_ptr<TStyleSheet>& sheet = sheets[cyrillic];
    if (sheet) {
        return *sheet;
    }
    sheet = std::make_unique<TStyleSheet>();
    TStyleEditor editor({"A", "B", "Tahoma"});
    ResetEditor(editor);
    for (int n = 1; n <= TPropertyCatalogue::Count; ++n) {
        SetPropertyChecked(editor, n, true);
        if (cyrillic && StyleProperties[n].kind == TValueKind::vkColor) {
            editor.setValue(n, "красный");
        }
    }
    for (std::size_t n = 0; sheet->lines().size() < SheetLines; ++n) {
        editor.setClassText((cyrillic ? ".заметка" : ".note") + className(n).substr(1));
        AddStyle(editor, *sheet);
    }
    return *sheet;
}

fs::path benchDirectory() {
    const char* configured = std::getenv("KORVELIN_BENCH_DIR");
    return configured != nullptr ? fs::path(configured) : fs::temp_directory_path();
}

void BM_SaveStyleSheet(benchmark::State& state) {
    const TStyleSheet& sheet = largeSheet(state.range(0) != 0);
    const std::string name = (benchDirectory() / "korvelin-bench").string();
    for (auto _ : state) {
        SaveStyleSheet(sheet, name, "CP1251");
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(fs::file_size(name + ".css")));
    fs::remove(name + ".css");
}
BENCHMARK(BM_SaveStyleSheet)->Arg(0)->Arg(1)->ArgName("cyrillic")->Unit(benchmark::kMillisecond);

// The floor: the same bytes written with fwrite, and with fwrite then fsync, the durability
// the save gives.
void BM_PlainWrite(benchmark::State& state) {
    const bool sync = state.range(1) != 0;
    const std::string bytes = EncodeSheet(largeSheet(state.range(0) != 0).lines(), "CP1251");
    const std::string name = (benchDirectory() / "korvelin-bench-plain.css").string();
    for (auto _ : state) {
        std::FILE* file = std::fopen(name.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fflush(file);
        if (sync) {
            ::fsync(::fileno(file));
        }
        std::fclose(file);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
    fs::remove(name);
}
BENCHMARK(BM_PlainWrite)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"cyrillic", "fsync"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvelin

BENCHMARK_MAIN();
