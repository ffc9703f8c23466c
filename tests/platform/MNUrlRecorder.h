#pragma once

#include <QDesktopServices>
#include <QObject>
#include <QStringList>
#include <QUrl>

// Stands in for the desktop's handlers of the given schemes while it lives: every
// URL the program hands to QDesktopServices for them is recorded, none is opened.
class MNUrlRecorder : public QObject
{
    Q_OBJECT
public:
    explicit MNUrlRecorder(const QStringList &schemes) : m_schemes(schemes)
    {
        for (const QString &scheme : m_schemes)
            QDesktopServices::setUrlHandler(scheme, this, "record");
    }
    ~MNUrlRecorder() override
    {
        for (const QString &scheme : m_schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }

    QList<QUrl> received;

public slots:
    void record(const QUrl &url) { received.append(url); }

private:
    QStringList m_schemes;
};
