#pragma once

#include <QColor>
#include <QPalette>

// A dark appearance for screenshots and colour checks: a window darker
// than its text, as the views read it.
inline QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x1c, 0x1c, 0x1e));
    p.setColor(QPalette::Base, QColor(0x23, 0x23, 0x25));
    p.setColor(QPalette::WindowText, QColor(0xf2, 0xf2, 0xf7));
    p.setColor(QPalette::Text, QColor(0xf2, 0xf2, 0xf7));
    p.setColor(QPalette::ButtonText, QColor(0xf2, 0xf2, 0xf7));
    p.setColor(QPalette::Button, QColor(0x2c, 0x2c, 0x2e));
    p.setColor(QPalette::Mid, QColor(0x48, 0x48, 0x4a));
    p.setColor(QPalette::PlaceholderText, QColor(0xa1, 0xa1, 0xa6));
    p.setColor(QPalette::Highlight, QColor(0x4a, 0x9c, 0xff));
    p.setColor(QPalette::Link, QColor(0x4a, 0x9c, 0xff));
    return p;
}
