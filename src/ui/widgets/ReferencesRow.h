#pragma once

#include <QList>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

class ClipboardPasteButton;
class FlowLayout;
class QLabel;
class QToolButton;

// The reference images of an order ("Vorlagen"): "Vorlage …" (a file dialog)
// and the paste button add pictures, thumbnails of 40 with a remove button
// show them, and a note says what the chosen model does with them. Adding
// checks neither the model nor the limit nor duplicates: the buttons are
// disabled instead, and the note warns.
class ReferencesRow : public QWidget {
    Q_OBJECT
public:
    ReferencesRow(const QList<QUrl> &references, bool accepts, std::optional<qint64> maxImages, QWidget *parent = nullptr);

    const QList<QUrl> &references() const { return m_references; }
    // Shows other values without telling anyone (the owner's state changed).
    void setReferences(const QList<QUrl> &references);
    // `known` false: no model to speak of (no engine here yet); the buttons are off and the note says nothing.
    void setModel(bool accepts, std::optional<qint64> maxImages, bool known = true);

    // The actions: the dialog, pasted or dropped files (only those that load as
    // images are kept), and removing one thumbnail.
    void addFromPanel();
    void addImages(const QList<QUrl> &files);
    void remove(int index);

    QString note() const { return m_known ? note(m_accepts, m_maxImages, int(m_references.size())) : QString(); }
    bool isOverLimit() const { return isOverLimit(m_maxImages, int(m_references.size())); }
    static QString note(bool accepts, std::optional<qint64> maxImages, int count);
    static bool isOverLimit(std::optional<qint64> maxImages, int count);
    // The files whose contents are an image, in order.
    static QList<QUrl> imagesOnly(const QList<QUrl> &files);

    QToolButton *addButton() const { return m_add; }
    ClipboardPasteButton *pasteButton() const { return m_paste; }
    QLabel *noteLabel() const { return m_note; }
    QList<QWidget *> thumbnails() const { return m_thumbnails; }
    QList<QToolButton *> removeButtons() const { return m_removeButtons; }

signals:
    void referencesChanged(const QList<QUrl> &references);

private:
    void change(const QList<QUrl> &references);
    void refresh();
    void rebuildThumbnails();

    QList<QUrl> m_references;
    bool m_accepts;
    bool m_known = true;
    std::optional<qint64> m_maxImages;
    QToolButton *m_add = nullptr;
    ClipboardPasteButton *m_paste = nullptr;
    QWidget *m_strip = nullptr;
    FlowLayout *m_flow = nullptr;
    QLabel *m_note = nullptr;
    QList<QWidget *> m_thumbnails;
    QList<QToolButton *> m_removeButtons;
};
