#pragma once

#include <QString>

// Where a copy button puts its text: the system clipboard in the application,
// a recorder in tests.
class TextClipboard {
public:
    virtual ~TextClipboard() = default;
    // Replaces the clipboard's content by the plain text.
    virtual void setText(const QString &text) = 0;

    // The views' desktop clipboard (Desktop::shared: the system's, or a test's recorder).
    static TextClipboard *system();
};
