#pragma once

#include "core/config/Role.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

// The presets section ("Voreinstellungen") of the occasion editor and the
// generator page without its widgets: which controls an occasion's kind
// offers, what each shows while its field is absent or holds a value that no
// choice matches, and what a choice stores. It holds no state: it reads and
// writes the occasion through the holder's binding.
class RoleDefaultsModel : public QObject {
    Q_OBJECT
public:
    struct Binding {
        std::function<Role()> get;
        std::function<void(const Role &)> set;
    };
    // The occasions offered as targets for requests with images.
    using AllRoles = std::function<QList<Role>()>;

    enum class Control { reasoning, temperature, imagesTo, systemPrompt, steps, size, voice, language, speed, format,
                         duration, enhance };
    // The pickers among the controls.
    static bool isPicker(Control control);

    struct Choice {
        QString label;
        QVariant value;  // invalid: the choice stores absent
    };

    RoleDefaultsModel(Binding binding, AllRoles all, QObject *parent = nullptr);

    Role role() const { return m_binding.get(); }

    // The controls of a kind, in display order.
    static QList<Control> controls(Occasion occasion);
    QList<Control> controls() const { return controls(role().occasion); }

    // A picker's label ("Denken", "Temperatur", …), its choices, the index it
    // shows as chosen (-1 for a stored value that no choice matches) and the choice.
    static QString label(Control control);
    QList<Choice> choices(Control control) const;
    int chosen(Control control) const;
    void choose(Control control, int index);

    // "Schritte: <n>" in its range: 1 to 50 (shows 4) for images, 8 to 30 (shows 30) for music.
    qint64 steps() const;
    QString stepsText() const;
    bool canStepUp() const;
    bool canStepDown() const;
    void stepUp();
    void stepDown();

    // "Tempo": 0.5 to 1.5 in steps of 0.05, 1.0 while absent, shown "1,25×".
    double speed() const;
    QString speedText() const;
    void setSpeed(double speed);
    // "Länge": 10 to 240 s in steps of 5, 60 while absent, shown as whole seconds and " s".
    double duration() const;
    QString durationText() const;
    void setDuration(double seconds);
    // "Beschreibung ins Englische übertragen": on while absent or true; on stores absent.
    bool enhance() const;
    void setEnhance(bool on);
    static QString enhanceHelp();
    // "System-Anweisung": empty while absent; an empty text stores absent.
    QString systemPrompt() const;
    void setSystemPrompt(const QString &text);

    // The 27 languages (code, German name).
    static const QList<QPair<QString, QString>> &languages();

private:
    void write(const std::function<void(Role &)> &edit);
    std::pair<qint64, qint64> stepRange() const;
    qint64 stepDefault() const;

    Binding m_binding;
    AllRoles m_all;
};
