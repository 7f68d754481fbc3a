// Runs the window tests in one QApplication, headless unless a platform is chosen, with a home
// folder of their own that must stay empty: the program writes nothing but the sheets it saves.
// KORVELIN_TEST_LOOK_ALIKES=none runs them as on a system without the look-alike fonts, and
// =SANS:TAHOMA with these files for them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDirIterator>
#include <QTemporaryDir>
#include <cstdio>

#include "app/startup.h"
#include "tests/look_alikes.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "cannot make a home folder for the tests\n");
        return 1;
    }
    qputenv("HOME", QFile::encodeName(home.path()));
    for (const char* variable :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        qunsetenv(variable);
    }

    int result = 0;
    {
        QApplication application(argc, argv);
        korvelin::PrepareApplication(korvelin::testing::lookAlikesOfThisRun());
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }

    QDirIterator written(home.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (written.hasNext()) {
        std::fprintf(stderr, "written to the home folder: %s\n", qPrintable(written.next()));
        result = 1;
    }
    return result;
}
