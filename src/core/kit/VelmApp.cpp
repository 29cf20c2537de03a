/*
 * Maps each VelmApp to its display name and brand colour; a value outside the switch falls back to
 * the tessro name and light colour.
 */
#include "core/kit/VelmApp.h"

QString velmAppDisplayName(VelmApp app)
{
    switch (app) {
    case VelmApp::tessro:
        return QStringLiteral("Tessro");
    }
    return QStringLiteral("Tessro");
}

QColor velmAppColor(VelmApp app, bool dark)
{
    switch (app) {
    case VelmApp::tessro:
        return dark ? QColor(0x4d, 0xb6, 0xac) : QColor(0x00, 0x79, 0x6b);
    }
    return QColor(0x00, 0x79, 0x6b);
}
