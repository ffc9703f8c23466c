#pragma once

#include <QObject>

// One Boolean that several parties read and write, with a signal on every real
// change. The application's "show app information" flag is one, shared by all
// windows: every window presents its sheet while it is set, and any window that
// closes the sheet clears it for all. A window's "show test data" switch is
// another, shared by the window and its Tools page.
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
