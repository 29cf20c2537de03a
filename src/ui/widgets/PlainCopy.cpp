#include "ui/widgets/PlainCopy.h"

#include "ui/widgets/TextClipboard.h"

#include <QAccessibleWidget>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QTimer>

namespace {

class PlainCopier : public QObject {
public:
    explicit PlainCopier(QLabel *label) : QObject(label), m_label(label) { label->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_label)
            return false;
        switch (event->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
                copy(QClipboard::Clipboard);
                return true;
            }
            return false;
        case QEvent::ContextMenu: {
            QMenu menu(m_label);
            QAction *copyAction = menu.addAction(QStringLiteral("Kopieren"), [this] { copy(QClipboard::Clipboard); });
            copyAction->setShortcut(QKeySequence::Copy);
            copyAction->setEnabled(m_label->hasSelectedText());
            menu.addAction(QStringLiteral("Alles auswählen"),
                           [this] { m_label->setSelection(0, int(m_label->text().size())); });
            menu.exec(static_cast<QContextMenuEvent *>(event)->globalPos());
            return true;
        }
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            // The label sets the selection clipboard itself once it has the event.
            if (QGuiApplication::clipboard()->supportsSelection())
                QTimer::singleShot(0, this, [this] {
                    if (m_label->hasSelectedText())
                        copy(QClipboard::Selection);
                });
            return false;
        default:
            return false;
        }
    }

private:
    void copy(QClipboard::Mode mode) const
    {
        if (!m_label->hasSelectedText())
            return;
        const QString text = m_label->selectedText().remove(QChar(0x200B));
        // The copy goes where a copy button's does; the selection is X11's own.
        if (mode == QClipboard::Clipboard)
            TextClipboard::system()->setText(text);
        else
            QGuiApplication::clipboard()->setText(text, mode);
    }

    QLabel *m_label;
};

// What a screen reader reads of such a label: its text without the places to
// wrap, which would otherwise break an endless word into letters.
constexpr const char *plainProperty = "tessroPlainCopy";

class PlainLabelAccessible : public QAccessibleWidget {
public:
    explicit PlainLabelAccessible(QLabel *label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind != QAccessible::Name || !widget()->accessibleName().isEmpty())
            return QAccessibleWidget::text(kind);
        return static_cast<const QLabel *>(widget())->text().remove(QChar(0x200B));
    }
};

QAccessibleInterface *plainLabelFactory(const QString &className, QObject *object)
{
    if (className != QLatin1String("QLabel") || !object || !object->property(plainProperty).toBool())
        return nullptr;
    return new PlainLabelAccessible(static_cast<QLabel *>(object));
}

} // namespace

void PlainCopy::attach(QLabel *label)
{
    static const bool installed = [] {
        QAccessible::installFactory(plainLabelFactory);
        return true;
    }();
    Q_UNUSED(installed);
    label->setProperty(plainProperty, true);
    // An interface made for the label before (as its text was set while a
    // reader listens) gives way to one of this kind.
    if (QAccessibleInterface *made = QAccessible::queryAccessibleInterface(label);
        made && !dynamic_cast<PlainLabelAccessible *>(made)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
        QAccessible::queryAccessibleInterface(label);
    }
    new PlainCopier(label);
}
