#include "ui/pages/audio/NewAudioModel.h"

#include "core/service/JobActions.h"
#include "core/service/store/Order.h"

NewAudioModel::NewAudioModel(JobActions *store, Workspace &workspace, std::shared_ptr<AudioTextService> text,
                             Job::Kind kind, QObject *parent)
    : QObject(parent), m_store(store), m_workspace(workspace), m_text(std::move(text)), m_kind(kind)
{
}

bool NewAudioModel::hasOrders() const { return m_store && !m_store->orders(m_kind).isEmpty(); }
