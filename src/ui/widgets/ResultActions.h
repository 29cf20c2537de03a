#pragma once

#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

class CopyConfirmation;
class SymbolButton;

// Puts the clipboard's file reference in place: clears the clipboard and
// writes the file URL as its only item; false when the clipboard refused it.
bool copyFileToPasteboard(const QUrl &file);

// The icon buttons with which a finished result leaves the application:
// copy (with a two-second green check), save and reveal in the file manager;
// each only when the page gives its action. Each icon sits in a 16 box.
class ResultActions : public QWidget {
    Q_OBJECT
public:
    ResultActions(const QString &noun, std::function<bool()> copy = {}, std::function<void()> save = {},
                  const std::optional<QUrl> &reveal = std::nullopt, QWidget *parent = nullptr);

    SymbolButton *copyButton() const { return m_copy; }
    SymbolButton *saveButton() const { return m_save; }
    SymbolButton *revealButton() const { return m_reveal; }
    bool copied() const;

private:
    void refresh();

    QString m_noun;
    std::function<bool()> m_copyAction;
    CopyConfirmation *m_confirmation;
    SymbolButton *m_copy = nullptr;
    SymbolButton *m_save = nullptr;
    SymbolButton *m_reveal = nullptr;
};
