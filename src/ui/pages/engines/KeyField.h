#pragma once

#include <QWidget>
#include <functional>

class QLineEdit;
class SymbolButton;

// A field for an access key, masked until its eye button shows it. Every
// keystroke goes to `edited` at once; Enter calls `submitted`.
class KeyField : public QWidget {
    Q_OBJECT
public:
    KeyField(const QString &key, const QString &prompt, QWidget *parent = nullptr);

    QString key() const;
    void setKey(const QString &key);
    QLineEdit *field() const { return m_field; }
    SymbolButton *eye() const { return m_eye; }

signals:
    void edited(const QString &key);
    void submitted();

private:
    void showKey(bool visible);
    QLineEdit *m_field;
    SymbolButton *m_eye;
    bool m_visible = false;
};
