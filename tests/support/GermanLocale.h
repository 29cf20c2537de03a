#pragma once

#include <QLocale>
#include <QTest>
#include "TestPrograms.h"
#include <ctime>

// Runs a Qt Test class with the time zone Europe/Berlin and a German locale,
// so date texts and day groups read the same on every machine.
inline void pinGermanLocale()
{
    qputenv("TZ", "Europe/Berlin");
    qputenv("LANG", "de_DE.UTF-8");
    tzset();
}

#define TESSRO_GERMAN_TEST_MAIN(TestClass, AppClass)                                                                 \
    TESSRO_TEST_ENTRY(pinGermanLocale(); AppClass app(argc, argv);                                                   \
                      QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); TESSRO_TEST_RUN(TestClass))
