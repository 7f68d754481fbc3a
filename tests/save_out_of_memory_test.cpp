// A save that runs out of memory: whatever allocation fails, the old file stays as it was and
// no other file is left beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "core/sheet_file.h"
#include "tests/allocation_failure.h"
#include "tests/file_snapshot.h"
#include "tests/save_support.h"
#include "tests/scratch_dir.h"

namespace korvelin {
namespace {

namespace fs = std::filesystem;
using testing::fileBytes;
using testing::oldText;
using testing::readBytes;
using testing::sheetOf;

// Repeats one save over the same old file, allowing one more allocation each round, until the save
// goes through. A round that throws std::bad_alloc has its directory checked at once, so the next
// round starts from the same state.
TEST(SaveOutOfMemory, LeavesNoFileBehind) {
    const testing::TScratchDir scratch("korvelin-memory");
    ASSERT_FALSE(scratch.path().empty());
    const fs::path& dir = scratch.path();
    const TStyleSheet sheet = sheetOf(30);
    const std::string old = oldText(5000);
    std::ofstream(dir / "style.css", std::ios::binary) << old;
    const std::string chosen = (dir / "style").string();
    bool saved = false;
    int failures = 0;
    // With 0 allowed the very first allocation fails. The bound of 10000 ends the loop if no save
    // ever succeeds, and saved then stays false.
    for (long allowed = 0; !saved && allowed < 10000; ++allowed) {
        testing::FailAllocationsAfter(allowed);
        try {
            SaveStyleSheet(sheet, chosen, "CP1252");
            testing::DisarmAllocationFailure();
            saved = true;
        } catch (const std::bad_alloc&) {
            // Disarmed before anything else here, because the checks below allocate memory
            // themselves.
            testing::DisarmAllocationFailure();
            ++failures;
            const std::vector<fs::path> files{fs::directory_iterator(dir),
                                              fs::directory_iterator()};
            ASSERT_EQ(files, std::vector<fs::path>{dir / "style.css"})
                << "after " << allowed << " allocations";
            ASSERT_EQ(readBytes(dir / "style.css"), old) << "after " << allowed << " allocations";
        }
    }
    EXPECT_TRUE(saved);
    // Guards against a failure hook that does nothing: the first round would then save at once,
    // with 0 failures and no directory ever checked.
    EXPECT_GE(failures, 3);
    EXPECT_EQ(readBytes(dir / "style.css"), fileBytes(sheet));
}

}  // namespace
}  // namespace korvelin
