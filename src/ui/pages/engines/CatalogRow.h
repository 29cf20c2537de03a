#pragma once

#include "core/config/Engine.h"
#include "core/config/ModelCatalog.h"

#include <QWidget>

class EngineControl;
class QHBoxLayout;
class QLabel;

// One model of the built-in catalogue under a media engine: label, licence,
// its state here ("geladen" with a delete button, its size with "Laden", or
// "nicht verfügbar"), its note and the progress of its operation.
class CatalogRow : public QWidget {
    Q_OBJECT
public:
    CatalogRow(const Engine &engine, const CatalogModel &model, bool allowsDelete, EngineControl *control,
               QWidget *parent = nullptr);

    // The size as the row shows it ("%.1f GB", a point as separator).
    static QString sizeText(double gigabytes);

private:
    void refresh();
    Engine m_engine;
    CatalogModel m_model;
    bool m_allowsDelete;
    EngineControl *m_control;
    QWidget *m_state = nullptr;
    QHBoxLayout *m_top;
};
