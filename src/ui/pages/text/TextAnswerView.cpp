/*
 * Shows one text answer on a rounded card centred on the stage. While the answer is live, a
 * progress row shows a spinner, a status and a cancel button. Below it come an error line, a
 * reasoning section that can be folded open and the answer text. showAnswer sets all of these from
 * a Shown value. The widget's vertical size is fixed, so showAnswer, the reasoning toggle and
 * every resize call fitHeight, which sets the height the card needs at the current width.
 */
#include "ui/pages/text/TextAnswerView.h"

#include "ui/pages/text/TextPageModel.h"
#include "ui/widgets/Spinner.h"
#include "ui/widgets/ViewStyle.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The card an answer is shown on: the text background, rounded, with a faint shadow.
class AnswerCard : public QFrame {
public:
    // The card is at most 680 px wide. Its shadow is black at alpha 20 of 255, blurred by 8 px and
    // offset 1 px down.
    explicit AnswerCard(QWidget *parent = nullptr) : QFrame(parent)
    {
        setObjectName(QStringLiteral("answerCard"));
        setAutoFillBackground(false);
        setMaximumWidth(680);
        auto *shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(8);
        shadow->setOffset(0, 1);
        shadow->setColor(QColor(0, 0, 0, 20));
        setGraphicsEffect(shadow);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Auto fill is off, so the palette's Base colour is painted here with 8 px corners.
        p.setBrush(palette().color(QPalette::Base));
        p.drawRoundedRect(rect(), 8, 8);
    }
};

// Plain text format shows answer text literally, never as markup. The text wraps and can be
// selected with the mouse and the keyboard.
QLabel *selectableLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

} // namespace

TextAnswerView::TextAnswerView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("answerView"));
    setAccessibleName(QStringLiteral("Antwort"));
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(18, 18, 18, 18);
    auto *card = new AnswerCard(this);
    m_card = card;
    // A stretch of 1 on each side and 100 for the card give the card almost all the width up to
    // 680 px, and centre it once it reaches that width.
    outer->addStretch(1);
    outer->addWidget(card, 100);
    outer->addStretch(1);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(28, 22, 28, 22);
    column->setSpacing(12);

    m_progressRow = new QWidget(card);
    auto *progress = new QHBoxLayout(m_progressRow);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(8);
    m_spinner = new Spinner(12, m_progressRow);
    progress->addWidget(m_spinner);
    m_status = ViewStyle::label(QString(), ViewStyle::caption(), ViewStyle::Tint::secondary, m_progressRow);
    m_status->setObjectName(QStringLiteral("liveStatus"));
    progress->addWidget(m_status);
    progress->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Abbrechen"), m_progressRow);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setFont(ViewStyle::system(11));
    progress->addWidget(m_cancel);
    column->addWidget(m_progressRow);

    m_error = selectableLabel(card);
    m_error->setObjectName(QStringLiteral("answerError"));
    ViewStyle::styleLabel(m_error, ViewStyle::system(13), ViewStyle::Tint::red);
    column->addWidget(m_error);

    m_reasoningToggle = new QToolButton(card);
    m_reasoningToggle->setObjectName(QStringLiteral("reasoningToggle"));
    m_reasoningToggle->setText(QStringLiteral("Gedankengang"));
    m_reasoningToggle->setCheckable(true);
    m_reasoningToggle->setAutoRaise(true);
    m_reasoningToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_reasoningToggle->setArrowType(Qt::RightArrow);
    column->addWidget(m_reasoningToggle);
    m_reasoning = selectableLabel(card);
    m_reasoning->setObjectName(QStringLiteral("reasoning"));
    ViewStyle::styleLabel(m_reasoning, ViewStyle::callout(), ViewStyle::Tint::secondary);
    m_reasoning->hide();
    column->addWidget(m_reasoning);
    connect(m_reasoningToggle, &QToolButton::toggled, this, [this](bool open) {
        m_reasoningToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        // The reasoning opens only when there is text to show.
        m_reasoning->setVisible(open && !m_reasoning->text().isEmpty());
        // Opening or closing the reasoning changes the height the card needs.
        fitHeight();
    });

    m_answer = selectableLabel(card);
    m_answer->setObjectName(QStringLiteral("answer"));
    ViewStyle::styleLabel(m_answer, ViewStyle::system(14), ViewStyle::Tint::primary);
    column->addWidget(m_answer);

    // The stage shows through around the card; the height is what the texts need at the width.
    setAutoFillBackground(false);
    // The fixed vertical policy means the height comes only from fitHeight.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TextAnswerView::fitHeight()
{
    // A layout asks a widget of fixed height for its size hint, which guesses
    // a width for wrapped text: the height is set for the width it has.
    // The texts changed just now: neither the card's layout nor this one has been told yet.
    m_card->layout()->invalidate();
    m_card->updateGeometry();
    // A result of zero or less is ignored. An unchanged height skips setFixedHeight, which would
    // otherwise set the same minimum and maximum again.
    const int needed = heightForWidth(width());
    if (needed > 0 && needed != minimumHeight())
        setFixedHeight(needed);
}

void TextAnswerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new width rewraps the texts, so the height is fitted again.
    fitHeight();
}

void TextAnswerView::showAnswer(const Shown &shown)
{
    const QString &answer = shown.answer;
    const QString &reasoning = shown.reasoning;
    const std::optional<QString> &error = shown.error;
    const bool live = shown.live;
    // An error that is present but empty counts as no error.
    const bool hasError = error && !error->isEmpty();

    m_progressRow->setVisible(live);
    m_status->setText(shown.status);
    m_error->setVisible(hasError);
    m_error->setText(hasError ? QStringLiteral("⚠ ") + *error : QString());
    m_reasoningToggle->setVisible(!reasoning.isEmpty());
    m_reasoning->setText(reasoning);
    // The toggle keeps its checked state from answer to answer, so the reasoning of a new answer
    // opens if it was open before.
    m_reasoning->setVisible(!reasoning.isEmpty() && m_reasoningToggle->isChecked());
    // A live, empty answer shows "…" in the tertiary tint, and a finished empty one shows "Keine
    // Antwort.". With an error and no answer, the label is emptied in the primary tint, so only
    // the error line speaks.
    if (!answer.isEmpty() || hasError) {
        ViewStyle::setTint(m_answer, ViewStyle::Tint::primary);
        m_answer->setText(answer);
    } else {
        ViewStyle::setTint(m_answer, ViewStyle::Tint::tertiary);
        m_answer->setText(live ? QStringLiteral("…") : QStringLiteral("Keine Antwort."));
    }
    // The texts have changed, so the height is fitted to them.
    fitHeight();
}
