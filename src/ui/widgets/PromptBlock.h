#pragma once

#include <QWidget>

class CopyButton;
class QLabel;

// A captioned text with a copy button: the caption (semibold, secondary)
// with "Kopieren" at its trailing edge, then the text, selectable and wrapped
// to its full height; a text longer than about a screen (TextPreview::blockLimit
// characters or TextPreview::blockLines lines) shows its start and a note that it was cut.
class PromptBlock : public QWidget {
    Q_OBJECT
public:
    PromptBlock(const QString &title, const QString &text, double textPoints = 13, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    QLabel *textLabel() const { return m_text; }
    CopyButton *copyButton() const { return m_copy; }
    // The note under a cut text; null when the whole text shows.
    QLabel *cutNote() const { return m_cutNote; }

private:
    QLabel *m_title;
    QLabel *m_text;
    CopyButton *m_copy;
    QLabel *m_cutNote = nullptr;
};
