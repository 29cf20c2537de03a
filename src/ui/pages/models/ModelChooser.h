#pragma once

#include "ui/pages/models/ModelChooserModel.h"

#include <QDialog>

class CuratedTab;
class HubTab;
class QLabel;
class QStackedWidget;
class SegmentBar;

// The sheet in which the user looks for further models for this computer:
// "Weitere Modelle für diesen Mac", with the computer's memory and disk, a
// curated tab and a hub search tab, the rule of the fit marks and "Fertig".
// Window-modal, 820 × 640. In the direct mode (the Engines page) its rows load
// through the engine control; in the collecting mode (the setup wizard) they
// record picks in the setup runner. It hands nothing back: what it started
// goes on after it closes. Every opening starts afresh; the recommendation
// list is fetched once per run.
class ModelChooser : public QDialog {
    Q_OBJECT
public:
    // The mode given (the wizard passes true), over the sources handed.
    static ModelChooser *initCollecting(bool collecting, ModelChooserModel::Sources sources, QWidget *parent = nullptr);
    // Over a model made elsewhere (tests); the sheet takes it over.
    ModelChooser(ModelChooserModel *model, QWidget *parent);

    // Opens a sheet over `window` that deletes itself when closed.
    static ModelChooser *open(bool collecting, QWidget *window, ModelChooserModel::Sources sources);
    // TESSRO_OPEN_MODEL_CHOOSER="direct" or "collecting", optionally followed
    // by "/hub", opens the sheet over `window` at start (for tests of the
    // whole program until the pages that open it exist).
    static void openFromEnvironment(QWidget *window, ModelChooserModel::Sources sources);

    ModelChooserModel *model() const { return m_model; }
    CuratedTab *curatedTab() const { return m_curated; }
    HubTab *hubTab() const { return m_hub; }
    void showTab(ModelChooserModel::Tab tab);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    void refreshTexts();

    ModelChooserModel *m_model;
    QLabel *m_hardware = nullptr;
    QLabel *m_rule = nullptr;
    SegmentBar *m_tabs = nullptr;
    QStackedWidget *m_stack = nullptr;
    CuratedTab *m_curated = nullptr;
    HubTab *m_hub = nullptr;
};
