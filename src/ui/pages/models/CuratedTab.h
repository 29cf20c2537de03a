#pragma once

#include "ui/pages/models/ModelChooserModel.h"

#include <QTimer>
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

// The chooser's first tab: the recommendation list's text models, fitting ones
// first, then the catalogue's image, speech, transcription and music models
// that pass the filters, each with its note, licence, size, fit, and in the
// direct mode its load action ("Laden", "Laden nach").
class CuratedTab : public QWidget {
    Q_OBJECT
public:
    explicit CuratedTab(ModelChooserModel *model, QWidget *parent = nullptr);

    // Builds the list again from the model (done on every change, coalesced).
    void rebuild();

private:
    QWidget *textRow(const ModelChooserModel::TextModel &model, QWidget *parent);
    QWidget *catalogRow(const CatalogModel &model, QWidget *parent);
    QWidget *actionColumn(bool installed, const QString &activityKey, bool canLoad, const QString &hint,
                          std::function<void()> load, QWidget *row);
    // The load column of a text model that Ollama or LM Studio loads by its name there.
    void addLocalLoadColumns(QHBoxLayout *columns, const ModelChooserModel::TextModel &model, const Engine &engine,
                             const QList<Engine> &holding, QWidget *row);
    void addSection(QVBoxLayout *list, const QString &title, QWidget *parent);
    // The pick tag (collecting) or "empfohlen" (direct) beside a row's name.
    QWidget *mark(const ModelChooserModel::Pick &pick, bool recommended, QWidget *row) const;
    // Name and marks, the note, the details line.
    QVBoxLayout *infoColumn(QWidget *row, const QString &title, const QList<QWidget *> &marks, const QString &note,
                            const QString &details) const;

    ModelChooserModel *m_model;
    QScrollArea *m_scroll;
    QTimer m_pending;
};
