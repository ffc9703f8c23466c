#pragma once

#include <QString>
#include <QUrl>

// One conversation part of a multi-part Claude export, identified by its file name.
struct ClaudeExportPart
{
    QString filename;  // "conversations-<3 to 5 digits>.zip", as the manifest gives it
    QUrl downloadURL;  // rebuilt from the checked parts of the manifest's link

    friend bool operator==(const ClaudeExportPart &a, const ClaudeExportPart &b);
};
