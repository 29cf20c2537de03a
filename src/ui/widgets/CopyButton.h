#pragma once

#include <QWidget>

class CopyConfirmation;
class QLabel;
class QPushButton;
class SymbolView;

// A link-styled button that copies a text to the clipboard; for two seconds
// afterwards a green "In die Zwischenablage kopiert" with a check mark
// stands in its place and takes no clicks. Caption font throughout.
class CopyButton : public QWidget {
    Q_OBJECT
public:
    explicit CopyButton(const QString &text = {}, const QString &title = QStringLiteral("Kopieren"),
                        QWidget *parent = nullptr);

    QString title() const { return m_title; }
    QString text() const { return m_text; }
    void setText(const QString &text) { m_text = text; }
    bool copied() const;
    QPushButton *button() const { return m_button; }
    QWidget *confirmation() const { return m_confirmation; }

    // Clears the clipboard, puts the text on it and shows the confirmation.
    void copy();

private:
    void refresh();

    QString m_title;
    QString m_text;
    QPushButton *m_button = nullptr;
    QWidget *m_confirmation = nullptr;
    CopyConfirmation *m_state = nullptr;
};
