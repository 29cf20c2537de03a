#pragma once

#include <QPointer>
#include <QStringList>
#include <QUuid>
#include <QWidget>
#include <optional>

#include "ui/widgets/WindowPieces.h"

class EngineControl;

class JobActions;
struct ModelChoiceLists;
class TextSlots;
class TextTester;
class WindowState;
class Workspace;

class NewTextView;
class TextOrderView;

// The Text page's detail: the composer while the page composes or while
// there is no text order, else the view of the selected (or newest) order,
// made afresh for each order. Files dropped anywhere on it go to the
// composer's attachments.
class TextOccasion : public QWidget {
    Q_OBJECT
public:
    // The store shows the order views' messages; the text settings show the
    // text slots' limit; the engine and model chips offer the pieces' text
    // models. The tester sends with the service's pieces it was handed.
    TextOccasion(const WindowPieces &pieces, QWidget *parent = nullptr);
    ~TextOccasion() override;

    // The composer or the order view now shown (the other is null).
    NewTextView *composer() const;
    TextOrderView *orderView() const;

    // Attaches the files to the composer and shows it.
    void dropFiles(const QStringList &paths);

    // Puts the fitting view in place.
    void refresh();

protected:
    bool event(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void showView(QWidget *view);
    // The pieces to hand the views (the store and the slots while they live).
    WindowPieces pieces() const;

    WindowPieces m_pieces;
    QPointer<JobActions> m_store;
    QPointer<TextSlots> m_textSlots;
    TextTester *m_tester;  // the application's; it outlives the page
    Workspace &m_workspace;
    QPointer<NewTextView> m_composer;
    QPointer<TextOrderView> m_orderView;
    std::optional<QUuid> m_shownOrder;
};
