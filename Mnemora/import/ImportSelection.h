#pragma once

#include <QMap>
#include <QObject>
#include <QString>

#include <optional>

class QWidget;

// The window's trial run of the demonstration importer on one synthetic JSON
// file, used by the Tools page. The script works in a throw-away folder that is
// removed after every run; the user's archive is never among its arguments.
// State changes on the main thread only.
class ImportSelection : public QObject
{
    Q_OBJECT
public:
    explicit ImportSelection(QObject *parent = nullptr);

    // The open panel, belonging to `window` (null: the window in front), then
    // run(); a cancelled panel changes nothing.
    void chooseSyntheticJSON(QWidget *window = nullptr);
    // The run for a file already chosen.
    void run(const QString &jsonPath);

    // The five counters of the last accepted report (keys as the report names them).
    const QMap<QString, qint64> &summary() const { return m_summary; }
    const std::optional<QString> &error() const { return m_error; }
    bool running() const { return m_running; }

    // The counter keys, in display order.
    static const QStringList &counterKeys();

signals:
    void changed();

private:
    void finish(quint64 run, std::optional<QMap<QString, qint64>> counters);

    QMap<QString, qint64> m_summary;
    std::optional<QString> m_error;
    bool m_running = false;
    quint64 m_run = 0;
};
