#pragma once

#include "core/MnemoraLanguage.h"
#include "import/SQLitePreviewReader.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class QWidget;

// The window's read-only preview of a conversation database copy, used by the
// Tools page. Each choice replaces the previous outcome completely; the file
// is read on the main thread and nothing stays open between choices.
class SQLitePreviewSelection : public QObject
{
    Q_OBJECT
public:
    explicit SQLitePreviewSelection(QObject *parent = nullptr);

    // Shows the open panel in the given language, belonging to `window` (null:
    // the window in front); a cancelled panel changes nothing.
    void chooseFile(MnemoraLanguage language, QWidget *window = nullptr);
    // The reading half of chooseFile, for a path already chosen.
    void preview(const QString &path);

    const QList<SQLitePreviewRow> &rows() const { return m_rows; }
    const std::optional<QString> &source() const { return m_source; }
    const std::optional<QString> &error() const { return m_error; }
    void setError(const std::optional<QString> &error);

signals:
    void changed();

private:
    QList<SQLitePreviewRow> m_rows;
    std::optional<QString> m_source;
    std::optional<QString> m_error;
};
