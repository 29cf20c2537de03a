#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QTest>

// The test files of one area share a program, compiled in a few units: each
// file keeps its class in a namespace of its own name and registers how it
// runs under that name; the program's first argument chooses which one runs
// (`tests-core-config tst_roles -functions`), and CTest passes it.
namespace TestPrograms {
using Entry = int (*)(int argc, char **argv);
// `sourceFile` is the registering file's __FILE__: its name without the
// extension names the test.
bool add(const char *sourceFile, Entry entry);
} // namespace TestPrograms

#define TESSRO_TEST_ENTRY(...)                                                                                         \
    int testEntry(int argc, char **argv) { __VA_ARGS__ }                                                             \
    [[maybe_unused]] const bool testEntryAdded = TestPrograms::add(__FILE__, &testEntry);

#define TESSRO_TEST_RUN(TestObject)                                                                                    \
    TestObject test;                                                                                                 \
    QTest::setMainSourcePath(__FILE__);                                                                              \
    return QTest::qExec(&test, argc, argv);

// What Qt Test's own main macros do, as a registered entry.
#define TESSRO_TEST_MAIN(TestObject)                                                                                   \
    TESSRO_TEST_ENTRY(QApplication app(argc, argv); app.setAttribute(Qt::AA_Use96Dpi, true);                         \
                      TESSRO_TEST_RUN(TestObject))
#define TESSRO_TEST_GUILESS_MAIN(TestObject)                                                                           \
    TESSRO_TEST_ENTRY(QCoreApplication app(argc, argv); app.setAttribute(Qt::AA_Use96Dpi, true);                     \
                      TESSRO_TEST_RUN(TestObject))
#define TESSRO_TEST_APPLESS_MAIN(TestObject) TESSRO_TEST_ENTRY(TESSRO_TEST_RUN(TestObject))
