#include "ui/app/UiScript.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {
constexpr int pollMs = 50;
constexpr int stepTimeoutMs = 30000;
} // namespace

void UiScript::runFromEnvironment()
{
    const QString path = qEnvironmentVariable("TESSRO_UI_SCRIPT");
    if (path.isEmpty())
        return;
    QFile file(path);
    QStringList steps;
    if (file.open(QIODevice::ReadOnly))
        steps = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    auto *script = new UiScript(steps, qApp);
    script->start();
}

UiScript::UiScript(QStringList steps, QObject *parent) : QObject(parent), m_steps(std::move(steps)) {}

void UiScript::start() { QTimer::singleShot(0, this, &UiScript::next); }

QList<QWidget *> UiScript::named(const QString &name)
{
    QList<QWidget *> found;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        QList<QWidget *> all = top->findChildren<QWidget *>();
        all.prepend(top);
        for (QWidget *w : all)
            if (w->accessibleName() == name && w->isVisible())
                found << w;
    }
    return found;
}

void UiScript::report(const QString &text)
{
    std::fprintf(stdout, "ui-script: %s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

bool UiScript::attempt(const QString &step)
{
    const QString verb = step.section(u' ', 0, 0);
    const QString rest = step.section(u' ', 1);
    if (verb == u"find")
        return !named(rest).isEmpty();
    if (verb == u"missing")
        return named(rest).isEmpty();
    if (verb == u"wait")
        return m_elapsedMs >= rest.toInt();
    if (verb == u"click") {
        for (QWidget *w : named(rest))
            if (auto *button = qobject_cast<QAbstractButton *>(w); button && button->isEnabled()) {
                button->click();
                return true;
            }
        return false;
    }
    if (verb == u"key") {
        // The key goes to the widget as a person's key press would: what the
        // widget leaves alone travels on to its parents.
        const QString name = rest.section(u'=', 0, 0);
        const QString keyName = rest.section(u'=', 1);
        const int key = keyName == u"Return" ? int(Qt::Key_Return) : keyName == u"Escape" ? int(Qt::Key_Escape) : 0;
        if (key == 0)
            return false;
        for (QWidget *w : named(name))
            if (w->isEnabled()) {
                w->setFocus();
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Return ? QStringLiteral("\r") : QString());
                QCoreApplication::sendEvent(w, &press);
                QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
                QCoreApplication::sendEvent(w, &release);
                return true;
            }
        return false;
    }
    if (verb == u"type") {
        const QString name = rest.section(u'=', 0, 0);
        const QString text = rest.section(u'=', 1);
        for (QWidget *w : named(name))
            if (auto *edit = qobject_cast<QLineEdit *>(w); edit && edit->isEnabled()) {
                edit->setFocus();
                edit->clear();
                for (QChar c : text)
                    edit->insert(QString(c));
                return true;
            }
        return false;
    }
    return false;
}

void UiScript::next()
{
    if (m_steps.isEmpty()) {
        report(QStringLiteral("end"));
        deleteLater();
        return;
    }
    const QString step = m_steps.first().trimmed();
    if (attempt(step)) {
        report(step);
        m_steps.removeFirst();
        m_elapsedMs = 0;
        QTimer::singleShot(0, this, &UiScript::next);
        return;
    }
    // A step that needs no widget ("missing") answers at once.
    if (m_elapsedMs >= stepTimeoutMs || step.section(u' ', 0, 0) == u"missing") {
        report(QStringLiteral("failed ") + step);
        deleteLater();
        return;
    }
    m_elapsedMs += pollMs;
    QTimer::singleShot(pollMs, this, &UiScript::next);
}
