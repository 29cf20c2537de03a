#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <clocale>
#include <cstdio>

// Puts a numeric locale with a decimal comma in force for its lifetime (as a
// German user's locale is, once Qt has set the user's locale at start), built
// with localedef in a temporary folder. `active()` is false where no such
// locale can be made; callers skip then.
class CommaLocale {
public:
    CommaLocale()
    {
        QFile source(m_folder.filePath(QStringLiteral("comma.src")));
        if (!m_folder.isValid() || !source.open(QIODevice::WriteOnly))
            return;
        source.write("LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\ngrouping 3;3\nEND LC_NUMERIC\n");
        source.close();
        QProcess::execute(QStringLiteral("localedef"), {QStringLiteral("-c"), QStringLiteral("-i"), source.fileName(),
                                                       QStringLiteral("-f"), QStringLiteral("ANSI_X3.4-1968"),
                                                       m_folder.filePath(QStringLiteral("comma"))});
        qputenv("LOCPATH", m_folder.path().toUtf8());
        if (!std::setlocale(LC_NUMERIC, "comma"))
            return;
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 6.3);
        m_active = QByteArray(probe) == "6,3";  // the locale is really in force
    }
    ~CommaLocale()
    {
        std::setlocale(LC_NUMERIC, "C");
        qunsetenv("LOCPATH");
    }
    CommaLocale(const CommaLocale &) = delete;
    CommaLocale &operator=(const CommaLocale &) = delete;

    bool active() const { return m_active; }

private:
    QTemporaryDir m_folder;
    bool m_active = false;
};
