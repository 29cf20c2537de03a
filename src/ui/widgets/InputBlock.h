#pragma once

#include <QWidget>
#include <optional>

class PromptBlock;
class QLabel;
class QToolButton;

// What the user asked for on the shown version: the request (caption, copy
// button, text in 14 points) and, folded under a disclosure, the text that
// was really sent when it differs and the version's details.
class InputBlock : public QWidget {
    Q_OBJECT
public:
    InputBlock(const QString &title, const QString &input, const std::optional<QString> &sent = std::nullopt,
               const QString &sentTitle = QStringLiteral("Einzelheiten"),
               const std::optional<QString> &details = std::nullopt, QWidget *parent = nullptr);

    bool hasMore() const { return m_disclosure != nullptr; }
    bool expanded() const { return m_expanded; }
    void toggle();
    PromptBlock *request() const { return m_request; }
    QToolButton *disclosure() const { return m_disclosure; }
    PromptBlock *sentBlock() const { return m_sent; }
    QLabel *detailsLabel() const { return m_details; }

private:
    PromptBlock *m_request = nullptr;
    QToolButton *m_disclosure = nullptr;
    QWidget *m_content = nullptr;
    PromptBlock *m_sent = nullptr;
    QLabel *m_details = nullptr;
    bool m_expanded = false;
};
