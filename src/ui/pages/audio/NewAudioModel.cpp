/*
 * Takes the shared store, workspace and text service from the window pieces. hasOrders is false
 * when the store is gone or holds no order of the kind.
 */
#include "ui/pages/audio/NewAudioModel.h"

#include "core/service/JobActions.h"
#include "core/service/store/Order.h"

NewAudioModel::NewAudioModel(const WindowPieces &pieces, Job::Kind kind, QObject *parent)
    : QObject(parent), m_store(pieces.store), m_workspace(*pieces.workspace), m_text(pieces.audioText), m_kind(kind)
{
}

bool NewAudioModel::hasOrders() const { return m_store && !m_store->orders(m_kind).isEmpty(); }
