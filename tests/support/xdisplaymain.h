#pragma once

#include "support/traydisplay.h"

#include <QTest>

#include <cstdio>
#include <memory>
#include <type_traits>

namespace testsupport {

struct XDisplayOptions
{
    // Without it the display has no notification area until the test starts one.
    bool notificationArea = true;
};

// The main() of every test on a private X display. The display comes first, since Qt reads it
// only once; then the application; then the test, given the display when it asks for it (the
// display itself or its name).
template <typename Test, typename Application>
int execOnXDisplay(int argc, char* argv[], XDisplayOptions options = {})
{
    TrayDisplay display;
    if (!display.start(options.notificationArea)) {
        std::fprintf(stderr, "%s\n", qPrintable(display.errorString()));
        return 1;
    }
    Application app(argc, argv);
    std::unique_ptr<Test> test;
    if constexpr (std::is_constructible_v<Test, TrayDisplay&>)
        test = std::make_unique<Test>(display);
    else if constexpr (std::is_constructible_v<Test, const QString&>)
        test = std::make_unique<Test>(display.display());
    else
        test = std::make_unique<Test>();
    return QTest::qExec(test.get(), argc, argv);
}

} // namespace testsupport

// main() for a test class on a private X display; the options, if any, as in XDisplayOptions.
#define ZEGARNIK_X_DISPLAY_TEST_MAIN(Test, Application, ...)                                       \
    int main(int argc, char* argv[])                                                               \
    {                                                                                              \
        return testsupport::execOnXDisplay<Test, Application>(argc, argv, {__VA_ARGS__});          \
    }
