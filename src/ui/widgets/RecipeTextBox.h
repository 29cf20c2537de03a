#pragma once

#include "ui/widgets/Page.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class ChangedDot;
class CopyButton;
class QLabel;
class QPlainTextEdit;
class Workspace;

// A labelled multi-line field for a request text: heading (with the changed
// mark and, when copyable and not empty, "Kopieren"), then a field that grows
// from the least to the most line count and scrolls beyond. While the
// occasion's model is not ready it shows its text dimmed and takes no input,
// and its hint and tooltip say so (lockedText).
// A text with a line too long to lay out at once (a prompt sent through the
// API can be megabytes on one line) shows its start and a note and takes no
// input; text() and "Kopieren" still give the whole text.
class RecipeTextBox : public QWidget {
    Q_OBJECT
public:
    // The longest line the field edits (Qt lays a line out whole on every change).
    static constexpr qsizetype editableLine = 20000;

    RecipeTextBox(const QString &label, const QString &placeholder, int minLines, int maxLines, bool changed,
                  bool copyable = false, bool monospaced = false, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    bool ready() const { return m_ready; }
    void setReady(bool ready);
    // What an empty field shows, and every field tells, while it takes no input.
    static QString lockedText();
    QPlainTextEdit *field() const { return m_field; }
    CopyButton *copyButton() const { return m_copy; }
    ChangedDot *dot() const { return m_dot; }
    void setChanged(bool changed);
    // Whether the field shows only the start of a text too long to edit.
    bool isCut() const { return m_cut.has_value(); }
    QLabel *cutNote() const { return m_cutNote; }
    // Height of the field for its current text.
    int fieldHeightFor(int lines) const;
    // The field of a new order's form on `page`: it takes the keyboard whenever
    // a new order is asked for there (Strg+N, "Neuer Auftrag …", "+") in `workspace`.
    void takeFocusOnCompose(Page page, Workspace &workspace);

signals:
    void textChanged(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void grow();
    void focusIfComposed();

    int m_minLines;
    int m_maxLines;
    bool m_changed;
    bool m_copyable;
    bool m_ready = true;
    QLabel *m_label = nullptr;
    ChangedDot *m_dot = nullptr;
    CopyButton *m_copy = nullptr;
    QPlainTextEdit *m_field = nullptr;
    QString m_placeholder;
    QLabel *m_cutNote = nullptr;
    std::optional<QString> m_cut;  // the whole text while only its start shows
    std::optional<Page> m_composePage;
    QPointer<Workspace> m_workspace;  // set with the compose page
};
