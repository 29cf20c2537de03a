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
        p.setBrush(palette().color(QPalette::Base));
        p.drawRoundedRect(rect(), 8, 8);
    }
};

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

TextAnswerView::TextAnswerView(QWidget *parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("answerScroll"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto *holder = new QWidget;
    auto *outer = new QHBoxLayout(holder);
    outer->setContentsMargins(18, 18, 18, 18);
    auto *card = new AnswerCard(holder);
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
        m_reasoning->setVisible(open && !m_reasoning->text().isEmpty());
    });

    m_answer = selectableLabel(card);
    m_answer->setObjectName(QStringLiteral("answer"));
    ViewStyle::styleLabel(m_answer, ViewStyle::system(14), ViewStyle::Tint::primary);
    column->addWidget(m_answer);
    column->addStretch(1);

    setWidget(holder);
    // The stage shows through around the card.
    holder->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void TextAnswerView::showAnswer(const Shown &shown)
{
    const QString &answer = shown.answer;
    const QString &reasoning = shown.reasoning;
    const std::optional<QString> &error = shown.error;
    const bool live = shown.live;
    const bool hasError = error && !error->isEmpty();

    m_progressRow->setVisible(live);
    m_status->setText(shown.status);
    m_error->setVisible(hasError);
    m_error->setText(hasError ? QStringLiteral("⚠ ") + *error : QString());
    m_reasoningToggle->setVisible(!reasoning.isEmpty());
    m_reasoning->setText(reasoning);
    m_reasoning->setVisible(!reasoning.isEmpty() && m_reasoningToggle->isChecked());
    if (!answer.isEmpty() || hasError) {
        ViewStyle::setTint(m_answer, ViewStyle::Tint::primary);
        m_answer->setText(answer);
    } else {
        ViewStyle::setTint(m_answer, ViewStyle::Tint::tertiary);
        m_answer->setText(live ? QStringLiteral("…") : QStringLiteral("Keine Antwort."));
    }
    m_shortAnswer = answer.size() < TextPageModel::scrollFrom;
    fitHeight();
}

void TextAnswerView::fitHeight()
{
    // A short answer keeps its natural height at the card's width (the page
    // scrolls, not the card); a long one scrolls within 260 to 520.
    QWidget *content = widget();
    if (!content)
        return;
    if (m_shortAnswer) {
        const int width = viewport()->width();
        const int natural = content->hasHeightForWidth() && width > 0 ? content->heightForWidth(width)
                                                                       : content->sizeHint().height();
        setMinimumHeight(std::max(260, std::min(natural, 2000)));
        setMaximumHeight(std::max(260, natural));
    } else {
        setMinimumHeight(260);
        setMaximumHeight(520);
    }
}

void TextAnswerView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // A new width wraps the answer anew.
    fitHeight();
}

