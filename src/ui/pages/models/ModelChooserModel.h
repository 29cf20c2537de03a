#pragma once

#include "core/config/Engine.h"
#include "core/config/LocalTextModel.h"
#include "core/config/ModelCatalog.h"
#include "core/setup/Fit.h"
#include "core/setup/Hardware.h"
#include "core/setup/HubModel.h"
#include "core/setup/HubSearch.h"
#include "core/setup/RecommendationList.h"
#include "core/setup/SetupPlan.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class EngineControl;
class Recommendations;
class SetupManager;
class SetupRunner;

// The state and rules of the model chooser sheet: its tab, filters and hub
// search fields, which curated and hub models are shown in which order, how
// each row is judged against this computer, and what a row's pick or load does.
// In the direct mode rows start loads through the engine control; in the
// collecting mode they record picks for the setup wizard. Nothing is kept
// beyond the sheet; what it started goes on in the engine control or the
// setup runner.
class ModelChooserModel : public QObject {
    Q_OBJECT
public:
    enum class Tab { curated, hub };
    enum class SizeLimit { all, upTo5, upTo10, upTo20, above20 };
    using TextModel = RecommendationList::TextModel;

    // The pick state of a row: open (with the binding's value and its writer,
    // and whether it may be ticked), already listed by the setup, or installed.
    struct Pick {
        enum class Case { open, listed, installed };
        Case kind = Case::open;
        bool usable = false;
        bool checked = false;
        std::function<void(bool)> set;
        // What an open box says of itself (help text and accessible name):
        // what ticking it does, or why it cannot be ticked.
        QString help;
        static Pick listed() { return Pick{Case::listed, false, false, {}, {}}; }
        static Pick installed() { return Pick{Case::installed, false, false, {}, {}}; }
        // Whether a click on the row flips it.
        bool flips() const { return kind == Case::open && usable && set; }
    };

    // What the chooser asks about engines and files on this computer.
    struct Facts {
        std::function<bool(const QString &id, const Engine &engine)> hasModel;
        std::function<std::optional<bool>(const Engine &engine)> isInstalled;
        std::function<bool(const QString &repo)> textEngineHas;  // the built-in text engine's folder
        std::function<bool(const CatalogModel &model)> isDownloaded;
    };
    // What the rows start in the direct mode, and the browser.
    struct Actions {
        std::function<void(const CatalogModel &model)> installCatalogModel;
        std::function<void(const QString &repo, const Engine &engine)> downloadCatalogModel;
        std::function<void(const QUrl &page)> openUrl;
        // Loads a model by its name into Ollama or LM Studio.
        std::function<void(const QString &name, const Engine &engine)> pullModel;
    };
    struct Sources {
        Recommendations *recommendations = nullptr;
        SetupManager *setup = nullptr;
        SetupRunner *runner = nullptr;
        EngineControl *control = nullptr;
    };

    // Over the sources handed, with the real facts and actions.
    ModelChooserModel(bool collecting, Sources sources, QObject *parent = nullptr);
    ModelChooserModel(bool collecting, Sources sources, Facts facts, Actions actions, QObject *parent = nullptr);
    // The real facts and actions, through `control`.
    static Facts engineFacts(EngineControl *control);
    static Actions engineActions(EngineControl *control);

    bool collecting() const { return m_collecting; }
    // The hub tab: where the wizard collects for Ollama or LM Studio, it takes
    // the list's models by their names there, not hub repositories.
    bool offersHub() const { return !m_collecting || builtInText(); }
    Recommendations &recommendations() const { return *m_sources.recommendations; }
    EngineControl &control() const { return *m_sources.control; }
    const Hardware &hardware() const;
    SetupPlan plan() const;

    // ---- Sheet state ----
    Tab tab() const { return m_tab; }
    void setTab(Tab tab);  // to the hub, a purpose it does not offer becomes none
    QString query() const { return m_query; }
    void setQuery(const QString &query);
    QString author() const { return m_author; }
    void setAuthor(const QString &author);
    HubModel::Format format() const { return m_format; }
    void setFormat(HubModel::Format format);
    HubSearch::Sort sort() const { return m_sort; }
    void setSort(HubSearch::Sort sort);
    bool onlyFitting() const { return m_onlyFitting; }
    void setOnlyFitting(bool on);
    std::optional<Occasion> purpose() const { return m_purpose; }
    void setPurpose(std::optional<Occasion> purpose);
    SizeLimit sizeLimit() const { return m_sizeLimit; }
    void setSizeLimit(SizeLimit limit);
    const QList<HubModel> &results() const { return m_results; }
    bool searching() const { return m_searching; }
    std::optional<QString> failure() const { return m_failure; }

    // ---- Texts ----
    static QString title();
    static QString collectingHint();
    static QString tabLabel(Tab tab);
    static QString purposeLabel(std::optional<Occasion> purpose);
    static QString sizeLimitLabel(SizeLimit limit);
    static const QList<SizeLimit> &sizeLimits();
    // The purposes the tab's picker offers after "Alle".
    static QList<Occasion> purposes(Tab tab);
    static QList<QPair<QString, QString>> providers();  // label, author
    // The providers and formats the hub tab offers: where MLX cannot run,
    // GGUF files alone, and no provider of MLX files.
    QList<QPair<QString, QString>> shownProviders() const;
    QList<HubModel::Format> formats() const;
    static QString formatLabel(HubModel::Format format);
    static QString sortLabel(HubSearch::Sort sort);
    QString hardwareLine() const;
    QString footerText() const;
    static QString fitTagText(Fit fit);  // empty for fits

    // ---- Rules shared by both tabs ----
    static bool sizePasses(SizeLimit limit, double sizeGB);
    // The engines that can run a model of the format (the first built-in engine of each kind).
    static const QList<Engine> &candidateEngines(HubModel::Format format);
    // The candidates that are the built-in text engine or installed.
    QList<Engine> installableEngines(HubModel::Format format) const;
    // Whether an engine of the kind can run here or is here already.
    bool engineMayBeHere(EngineKind kind) const;
    // The engine is installed or answered at the last check.
    bool engineFound(const Engine &engine) const;
    // The candidates that hold the model already.
    QList<Engine> enginesHolding(const QString &id, HubModel::Format format) const;

    // ---- Curated tab ----
    static Fit catalogFit(const CatalogModel &model, const Hardware &hardware);
    // The key of the text model this computer's tier recommends (the user's
    // choice aside); none for a list without tiers.
    static std::optional<QString> recommendedTextKey(const RecommendationList &list, const QHash<QString, double> &sizes,
                                                     const Hardware &hardware);
    static double textSortKey(Fit fit, double sizeGB);
    // Where the built-in text engine cannot run, the list's text models go
    // into Ollama or LM Studio: the runner's text engine, else Ollama.
    bool builtInText() const;
    std::optional<Engine> localTextEngine() const;
    // The model under the name that engine loads it by, with its size there.
    std::optional<LocalTextModel> localModel(const TextModel &model) const;
    // The name a row shows: the local engine's name where it loads the model, else the label.
    QString textTitle(const TextModel &model) const;
    // Whether the model reads images where it loads: as the engine says of a
    // model it holds, else as that engine's build of it does, else as the list says.
    bool textReadsImages(const TextModel &model) const;
    // The heading of the text models: what they do and the engine that loads
    // them ("Text und Bilder verstehen · Ollama" only where each reads images).
    QString textSectionTitle() const;
    double textSize(const TextModel &model) const;
    Fit textFit(const TextModel &model) const;
    // "Braucht beim Rechnen rund 8 GB, hier gibt es 12 GB."
    QString textFitHelp(const TextModel &model) const;
    bool showsTextModel(const TextModel &model) const;
    bool showsCatalogModel(const CatalogModel &model) const;
    QList<TextModel> shownTextModels() const;
    QList<CatalogModel> shownCatalogModels(Occasion occasion) const;
    // The text models' engines: LM Studio also when its model list names the key.
    QList<Engine> textHolders(const TextModel &model) const;
    static std::optional<Engine> catalogEngine(const CatalogModel &model);
    bool isDownloaded(const CatalogModel &model) const;
    bool isRecommended(const TextModel &model) const;
    bool isRecommended(const CatalogModel &model) const;
    bool canLoad(const TextModel &model) const;
    bool canLoad(const CatalogModel &model) const;
    QString installHint(const CatalogModel &model) const;
    Pick pick(const TextModel &model) const;
    Pick pick(const CatalogModel &model) const;

    // ---- Hub tab ----
    static QString familyKey(const HubModel &model);
    static int variantScore(const HubModel &model);
    static QList<HubModel> collapseVariants(const QList<HubModel> &models);
    static bool resultOrder(HubSearch::Sort sort, const HubModel &a, const HubModel &b);
    bool resultOrder(const HubModel &a, const HubModel &b) const { return resultOrder(m_sort, a, b); }
    bool showsHubModel(const HubModel &model) const;
    QList<HubModel> visibleHubResults() const;
    // Only for a measured size (not pending, not -1).
    std::optional<Fit> hubFit(const HubModel &model) const;
    bool hubUsable(const HubModel &model) const;
    QString hubCaption(const HubModel &model) const;
    Pick pick(const HubModel &model) const;
    bool canLoad(const HubModel &model) const;
    // "Keine Treffer, die auf diesen Mac passen." / "Keine Treffer." when nothing is listed.
    QString emptyHubText() const;

    // The hub tab is shown (a search starts, as on every change of provider,
    // format or sort while it is) or hidden (the search under way stops).
    void setHubShown(bool shown);
    // Runs one search for the current fields. Every search has a generation:
    // starting one stops the one under way, and only the newest writes
    // results, failure, searching and sizes.
    QCoro::Task<void> searchHub();
    // Starts a search that nobody awaits (Return, "Suchen").
    void startSearch();
    // Stops the search under way; sizes still pending become unknown (-1).
    void stopSearch();
    // Measures every result of the current search; each answer is entered as it arrives.
    QCoro::Task<void> loadSizes(HubModel::Format format);

    // ---- Loads (direct mode) ----
    void loadCatalogModel(const CatalogModel &model);
    void loadOnto(const QString &repo, const Engine &engine);
    // The text model into the local text engine under its name there.
    void loadLocal(const TextModel &model);
    // The model's page on the hub's website; nothing for an id that is not "owner/name".
    void openHubPage(const QString &id);

signals:
    void changed();
    void searchFinished();

private:
    // Outside the wizard every kind; in it, only kinds whose engine can be here.
    bool collectsHere(EngineKind kind) const;
    void apply(std::function<void()> change);
    void hubIdentityChanged();
    Pick extraPick(const QString &repo, const QString &label, double gb, bool usable) const;
    // The help of an open box: ticked, it loads at the end of the wizard;
    // else it does not fit, or no engine is chosen to load it into.
    static QString pickHelp(bool fits, bool hasEngine);
    QCoro::Task<void> measure(HubModel model, HubModel::Format format, quint64 generation, QPointer<QObject> stopper);
    bool isCurrent(quint64 generation) const { return generation == m_generation; }

    bool m_collecting;
    Sources m_sources;
    Facts m_facts;
    Actions m_actions;

    Tab m_tab = Tab::curated;
    QString m_query;
    QString m_author = QStringLiteral("lmstudio-community");
    HubModel::Format m_format = HubModel::Format::mlx;
    HubSearch::Sort m_sort = HubSearch::Sort::createdAt;
    bool m_onlyFitting = true;
    std::optional<Occasion> m_purpose;
    SizeLimit m_sizeLimit = SizeLimit::all;
    QList<HubModel> m_results;
    bool m_searching = false;
    std::optional<QString> m_failure;

    bool m_hubShown = false;
    quint64 m_generation = 0;
    QPointer<QObject> m_stopper;  // its destruction stops the search under way
};
