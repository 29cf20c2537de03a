/*
 * Checks what the window tells a person. check splits the step into verb and rest and hands them
 * to one helper per verb. Each helper looks through the visible labels or widgets that UiScript
 * lists, and returns why the step fails, or an empty text when it holds. reads pairs a label with
 * its right-hand neighbour, shows looks for an exact text, hugs compares a widget's height with
 * what its content needs, and title reads the topmost window. No state is kept between calls.
 */
#include "ui/app/UiScriptTruths.h"

#include "ui/app/UiScript.h"
#include "ui/app/UiScriptChecks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QWidget>
#include <cstdlib>

namespace UiScriptTruths {

namespace {

// Why no label showing `label` has `value` as the nearest text to its right, or nothing.
QString reads(const QString &label, const QString &value)
{
    // Every label with exactly this text is tried, and the first whose neighbour shows value
    // passes. The others record what they read: two "Total" labels reading 3 and 5, wanting 4,
    // give "Total reads 3, 5".
    const QList<QLabel *> labels = UiScript::visibleLabels();
    QStringList seen;
    for (QLabel *name : labels) {
        if (name->text() != label)
            continue;
        const QRect at = UiScript::onScreen(name);
        QLabel *nearest = nullptr;
        int nearestLeft = 0;
        for (QLabel *other : labels) {
            if (other == name || other->window() != name->window() || other->text().isEmpty())
                continue;
            const QRect there = UiScript::onScreen(other);
            // A neighbour must begin at or past the label's right edge, and its height must span
            // the label's vertical middle, so it stands in the same row.
            if (there.left() < at.right() || there.top() > at.center().y() || there.bottom() < at.center().y())
                continue;
            // The leftmost such label counts as nearest.
            if (!nearest || there.left() < nearestLeft) {
                nearest = other;
                nearestLeft = there.left();
            }
        }
        if (nearest && nearest->text() == value)
            return {};
        seen << (nearest ? nearest->text() : QStringLiteral("nothing"));
    }
    if (seen.isEmpty())
        return QStringLiteral("no label shows ") + label;
    return label + QStringLiteral(" reads ") + seen.join(QStringLiteral(", "));
}

// Why no visible label shows the text as it is, or nothing.
QString shows(const QString &text)
{
    QStringList near;
    for (QLabel *label : UiScript::visibleLabels()) {
        if (label->text() == text)
            return {};
        // An elided label whose start begins the wanted text is noted, for example "Invoice for
        // Ma…" for "Invoice for March", so the failure says "cut to".
        if (label->text().endsWith(u'…') && text.startsWith(label->text().chopped(1)))
            near << label->text();
    }
    return near.isEmpty() ? QStringLiteral("no label shows ") + text : QStringLiteral("cut to ") + near.join(QStringLiteral(", "));
}

// Why the widget is not as high as its content, or nothing.
QString hugs(const QString &name)
{
    QWidget *widget = nullptr;
    // A widget with this name that is neither label nor button wins over labels and buttons;
    // otherwise the first one found is used.
    for (QWidget *w : UiScript::named(name))
        if (!widget || (!qobject_cast<QLabel *>(w) && !qobject_cast<QAbstractButton *>(w)))
            widget = w;
    if (!widget)
        return QStringLiteral("nothing is named ") + name;
    const int needed = widget->hasHeightForWidth() ? widget->heightForWidth(widget->width()) : widget->sizeHint().height();
    // Two pixels either way are allowed.
    if (std::abs(widget->height() - needed) > 2)
        return QStringLiteral("%1 is %2 px high, its content needs %3").arg(name).arg(widget->height()).arg(needed);
    for (QScrollBar *bar : widget->findChildren<QScrollBar *>())
        if (bar->isVisible())
            return name + QStringLiteral(" shows a scroll bar of its own");
    return {};
}

// Why some accessible name is longer than `limit`, or nothing.
QString shortNames(int limit)
{
    QStringList long_;
    // rest.toInt() gives 0 for a text that is not a number, so then any non-empty accessible name
    // fails. No long names yields an empty join, meaning the step holds.
    for (QWidget *w : UiScript::visibleWidgets())
        if (w->accessibleName().size() > limit)
            long_ << QStringLiteral("%1 characters: %2").arg(w->accessibleName().size()).arg(w->accessibleName().left(60));
    return long_.join(QStringLiteral("; "));
}

QString titled(const QString &title)
{
    QWidget *top = QApplication::activeModalWidget();
    if (!top)
        top = UiScriptChecks::mainWindow();
    if (!top)
        return QStringLiteral("no window is shown");
    return top->windowTitle() == title ? QString() : QStringLiteral("the window is titled ") + top->windowTitle();
}

} // namespace

std::optional<QString> check(const QString &verb, const QString &rest)
{
    // Splits at the first '=': "Total=4" gives "Total" and "4", and a value may itself contain
    // '='.
    if (verb == u"reads")
        return reads(rest.section(u'=', 0, 0), rest.section(u'=', 1));
    if (verb == u"shows")
        return shows(rest);
    if (verb == u"hugs")
        return hugs(rest);
    if (verb == u"shortnames")
        return shortNames(rest.toInt());
    if (verb == u"title")
        return titled(rest);
    return std::nullopt;
}

} // namespace UiScriptTruths
