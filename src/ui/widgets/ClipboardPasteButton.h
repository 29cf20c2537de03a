#pragma once

#include <QList>
#include <QPointer>
#include <QToolButton>
#include <QUrl>
#include <functional>

class QFrame;
class QLabel;

// "Einfügen": takes images (and, with allowPDF, PDF files) from the clipboard
// and hands them on as file URLs. While the button is on screen, Strg+V in
// the application's windows does the same, unless a dialog or popup is open,
// the clipboard holds a plain text (which then goes to the text field as
// usual) or nothing usable. A click that finds nothing beeps and shows a notice.
class ClipboardPasteButton : public QToolButton {
    Q_OBJECT
public:
    explicit ClipboardPasteButton(bool allowPDF = false, QWidget *parent = nullptr);

    bool allowPDF() const { return m_allowPDF; }
    // The button's action.
    void paste();
    // Whether the notice is shown, and its text.
    bool nothing() const;
    QFrame *notice() const { return m_notice; }
    static QString noticeText(bool allowPDF);
    static QString helpText(bool allowPDF);
    // Whether Strg+V is being watched.
    bool monitoring() const { return m_monitoring; }

    // What sounds this button's beep (QApplication::beep by default; tests count it).
    void setBeep(std::function<void()> beep);

signals:
    void pasted(const QList<QUrl> &files);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void install();
    void remove();
    bool handleKey(QObject *receiver, QKeyEvent *event);

    bool m_allowPDF;
    bool m_monitoring = false;
    QFrame *m_notice;
    QLabel *m_noticeLabel;
    std::function<void()> m_beep;
};
