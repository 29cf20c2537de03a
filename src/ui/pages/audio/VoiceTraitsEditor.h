#pragma once

#include "core/config/VoiceTraits.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;

// The traits of a voice chosen from menus; every choice rewrites the
// description in its canonical form. Shown in a popup under the traits
// button; unrecognised words are dropped as soon as it opens.
class VoiceTraitsEditor : public QWidget {
    Q_OBJECT
public:
    explicit VoiceTraitsEditor(const QString &description, QWidget *parent = nullptr);

    QString description() const { return m_description; }
    QComboBox *genderMenu() const { return m_gender; }
    QCheckBox *whisperToggle() const { return m_whisper; }
    QLabel *descriptionLabel() const { return m_text; }

signals:
    void descriptionChanged(const QString &description);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void apply(const VoiceTraits &traits);
    void refresh();

    QString m_description;
    QComboBox *m_gender;
    QComboBox *m_age;
    QComboBox *m_pitch;
    QCheckBox *m_whisper;
    QComboBox *m_accent;
    QLabel *m_unknown;
    QLabel *m_text;
    bool m_refreshing = false;
};
