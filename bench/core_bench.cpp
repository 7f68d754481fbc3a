// Speed of the core: adding a rule to a sheet that already has many, and saving a large sheet
// against write + fsync of the same bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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

// Saving against the floor no save that keeps the old file on failure can beat: the same
// bytes written to a new file beside the target, fsync, rename over the target, fsync of the
// directory. The two alternate within each iteration, so that the machine's drift meets both
// alike, and the first iteration holds the first save of the process (nothing before this
// benchmark encodes or saves), with the code page's table still to be read.
void BM_SaveAgainstAtomicFloor(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const TStyleSheet& sheet = largeSheet(state.range(0) != 0);
    const std::string name = (benchDirectory() / "korvelin-bench").string();
    const std::string floorTemporary = (benchDirectory() / "korvelin-bench-floor.new").string();
    const std::string floorTarget = (benchDirectory() / "korvelin-bench-floor.css").string();
    std::string bytes;
    Clock::duration saving{};
    Clock::duration writing{};
    std::vector<double> ratios;
    for (auto _ : state) {
        const auto saveStart = Clock::now();
        SaveStyleSheet(sheet, name, "CP1251");
        const auto saveEnd = Clock::now();
        if (bytes.empty()) {
            bytes = EncodeSheet(sheet.lines(), "CP1251");
        }
        const auto writeStart = Clock::now();
        const int fd =
            ::open(floorTemporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (written <= 0) {
                state.SkipWithError("write failed");
                break;
            }
            done += static_cast<std::size_t>(written);
        }
        ::fsync(fd);
        ::close(fd);
        ::rename(floorTemporary.c_str(), floorTarget.c_str());
        const int directory = ::open(benchDirectory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::fsync(directory);
        ::close(directory);
        const auto writeEnd = Clock::now();
        saving += saveEnd - saveStart;
        writing += writeEnd - writeStart;
        ratios.push_back(std::chrono::duration<double>(saveEnd - saveStart).count() /
                         std::chrono::duration<double>(writeEnd - writeStart).count());
        state.SetIterationTime(std::chrono::duration<double>(saveEnd - saveStart).count());
    }
    const auto perIteration = [&](Clock::duration total) {
        return std::chrono::duration<double, std::milli>(total).count() /
               static_cast<double>(state.iterations());
    };
    state.counters["save_ms"] = perIteration(saving);
    state.counters["floor_ms"] = perIteration(writing);
    // Of all the time, and the median of the pairs, which a moment of other work on the machine
    // moves less.
    state.counters["ratio"] =
        static_cast<double>(saving.count()) / static_cast<double>(writing.count());
    if (!ratios.empty()) {
        std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
        state.counters["median_ratio"] = ratios[ratios.size() / 2];
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
    fs::remove(name + ".css");
    fs::remove(floorTarget);
}
BENCHMARK(BM_SaveAgainstAtomicFloor)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("cyrillic")
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvelin

BENCHMARK_MAIN();
