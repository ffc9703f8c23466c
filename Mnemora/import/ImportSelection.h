#pragma once

#include <QObject>

// The window's synthetic demonstration import, used only by the Tools page.
// This build holds no state yet.
class ImportSelection : public QObject
{
    Q_OBJECT
public:
    explicit ImportSelection(QObject *parent = nullptr);
};
