/*
 * Builds the view for one job's state once, at construction: a symbol with wrapped, selectable
 * text when queued or failed, a text line and a thin progress bar while running, and nothing when
 * finished. The label and bar pointers stay null in the cases that do not make them. JobSource is
 * read only for the queue text, so later state changes need a new view.
 */
#include "ui/widgets/VersionStateView.h"

#include "core/service/JobSource.h"
#include "ui/widgets/StageRules.h"
#include "ui/widgets/SymbolView.h"
#include "ui/widgets/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

VersionStateView::VersionStateView(const Job &job, const JobSource &store, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("versionState"));
    using ViewStyle::Tint;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // Each call replaces m_text, so every case calls it at most once.
    auto labelled = [&](const QString &symbol, const QString &text, Tint tint) {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(new SymbolView(symbol, 13, tint, this));
        m_text = ViewStyle::label(text, ViewStyle::system(12), tint, this);
        m_text->setWordWrap(true);
        m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(m_text, 1);
        layout->addLayout(row);
    };
    switch (job.state.kind) {
    case Job::State::Case::queued:
        labelled(QStringLiteral("hourglass-split"), StageRules::queueText(job, store.jobs(), store.runningJob().has_value()),
                 Tint::secondary);
        break;
    case Job::State::Case::running:
        m_text = ViewStyle::label(StageRules::runningText(job), ViewStyle::system(12), Tint::secondary, this);
        layout->addWidget(m_text);
        m_progress = new QProgressBar(this);
        m_progress->setTextVisible(false);
        m_progress->setMaximumHeight(6);
        if (StageRules::progressDeterminate(job)) {
            // QProgressBar takes int, so the range is capped at INT_MAX and the step clamped to
            // 0..of; e.g. step 7 of 5 shows a full bar.
            m_progress->setRange(0, int(std::min<qint64>(job.state.of, INT_MAX)));
            m_progress->setValue(int(std::clamp<qint64>(job.state.step, 0, job.state.of)));
        } else {
            // An empty range makes QProgressBar show a busy indicator instead of a fill.
            m_progress->setRange(0, 0);
        }
        m_progress->setAccessibleName(StageRules::runningText(job));
        layout->addWidget(m_progress);
        break;
    case Job::State::Case::failed:
        labelled(QStringLiteral("exclamation-triangle"), StageRules::failedText(job), Tint::red);
        break;
    case Job::State::Case::finished:
        hide();
        // Together with hide(), the ignored size policy keeps the layout from reserving any room
        // for this view.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        break;
    }
}
