#pragma once

#include <QString>

// Damage done to a message-search index file for tests, in place (the file
// keeps its size, so SQLite opens it and reads its first pages as before).
class MNSearchIndexDamage
{
public:
    // Zeroes the second half of every page in the last third of the file.
    static void zeroLastThird(const QString &indexPath);
    // Zeroes the second half of every page of the conversation list, which
    // SQLite reads without a complaint: the index names no conversation.
    static void zeroConversationList(const QString &indexPath);
    // Writes over the start of every page that holds stored texts: the index's
    // state and its trigram tables read as before, reads of the texts fail.
    static void breakStoredTexts(const QString &indexPath);
    // Writes the check record for the file as it is now, as if the damage had
    // left the file's times alone.
    static void vouchFor(const QString &archivePath);
};
