#pragma once

#include "ui/pages/audio/VoiceTraitsEditor.h"

#include <QPointer>
#include <QToolButton>

class VoiceTraitsEditor;

// A voice's traits as a German summary (an orange sign when the description
// holds words without effect); a click opens the traits editor in a popup.
class VoiceTraitsButton : public QToolButton {
    Q_OBJECT
public:
    explicit VoiceTraitsButton(const QString &description, QWidget *parent = nullptr);

    QString description() const { return m_description; }
    void setDescription(const QString &description);
    bool showsWarning() const { return m_warning; }
    VoiceTraitsEditor *editor() const { return m_editor; }
    void openEditor();

signals:
    void descriptionChanged(const QString &description);

private:
    void refresh();

    QString m_description;
    bool m_warning = false;
    QPointer<VoiceTraitsEditor> m_editor;
};
