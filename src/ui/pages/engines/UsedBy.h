#pragma once

#include <QLabel>

// The names of the roles that use one model of one engine, in caption size;
// hidden when no role does.
class UsedBy : public QLabel {
    Q_OBJECT
public:
    UsedBy(const QString &engineId, const QString &model, QWidget *parent = nullptr);
};
