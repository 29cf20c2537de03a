#pragma once

#include <QPushButton>
#include <memory>

class StoreClock;
class TextClipboard;

// A link-style button that puts its text on the clipboard. After a press it
// reads "In die Zwischenablage kopiert" with a green check mark for 2 s;
// every press starts its own wait, and the first wait to end restores the title.
class CopyButton : public QPushButton {
    Q_OBJECT
public:
    explicit CopyButton(const QString &title, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    QString copyText() const { return m_text; }
    void setCopyText(const QString &text) { m_text = text; }
    bool copied() const { return m_copied; }

    // Tests put a recorder and a manual clock in place.
    void setClipboard(TextClipboard *clipboard) { m_clipboard = clipboard; }
    void setClock(std::shared_ptr<StoreClock> clock);

    static constexpr double markSeconds = 2;

Q_SIGNALS:
    void copiedChanged(bool copied);

private:
    void copy();
    void setCopied(bool copied);
    void redraw();

    QString m_title;
    QString m_text;
    bool m_copied = false;
    TextClipboard *m_clipboard;
    std::shared_ptr<StoreClock> m_clock;
};
