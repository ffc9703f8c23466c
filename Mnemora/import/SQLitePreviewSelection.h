#pragma once

#include <QObject>

// The window's read-only preview of a conversation database copy, used only by
// the Tools page.
// This build holds no state yet.
class SQLitePreviewSelection : public QObject
{
    Q_OBJECT
public:
    explicit SQLitePreviewSelection(QObject *parent = nullptr);
};
