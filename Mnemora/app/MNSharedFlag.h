#pragma once

#include <QObject>

// One Boolean shared by several windows (the application's "show app
// information" flag): every window presents its sheet while it is set, and any
// window that closes the sheet clears it for all.
class MNSharedFlag : public QObject
{
    Q_OBJECT
public:
    explicit MNSharedFlag(QObject *parent = nullptr) : QObject(parent) {}

    bool value() const { return m_value; }
    void setValue(bool on)
    {
        if (m_value == on)
            return;
        m_value = on;
        emit changed(on);
    }

signals:
    void changed(bool on);

private:
    bool m_value = false;
};
