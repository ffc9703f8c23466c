#pragma once

#include "archive/MNRealEntry.h"
#include "core/MNSqliteConnection.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Builds archive and notes databases for tests, always through the schema files
// the importer executes (resources/engine/*.sql), in a private folder (0700) as a
// 0600 file, the way the importer leaves them. Every call that fails records a
// GoogleTest failure.
class MNArchiveFixture
{
public:
    struct Note
    {
        QString id;
        std::optional<QString> title;
        std::optional<QString> description;
        std::optional<QString> content;
        QString provider = QStringLiteral("claude");
    };

    // Creates the archive at path from "managed_messages.sql" (its folder too).
    explicit MNArchiveFixture(const QString &archivePath);
    ~MNArchiveFixture();
    MNArchiveFixture(const MNArchiveFixture &) = delete;
    MNArchiveFixture &operator=(const MNArchiveFixture &) = delete;

    static QByteArray schema(const QString &fileName);
    // The ids of catalogue rows, in order.
    static QStringList ids(const QList<MNRealEntry> &entries);
    static QString providerOf(const QString &conversationId);

    // Records of the importer's form: {"message":{"content":{"parts":[...]}}}.
    static QByteArray partsRecord(const QStringList &parts);
    static QByteArray textRecord(const QString &text);
    static QByteArray bareRecord();  // a root without a message

    MNSqliteConnection &db() { return m_db; }
    const QString &path() const { return m_path; }
    void exec(const QByteArray &sql);
    void begin() { exec("BEGIN IMMEDIATE"); }
    void commit() { exec("COMMIT"); }
    void close() { m_db.close(); }

    void addConversation(const QString &id, const std::optional<QString> &title);
    // sourceIndex defaults to one more than the last node added.
    void addNode(const QString &conversationId, const QString &id, const std::optional<QString> &parent,
                 const std::optional<QString> &role, const QByteArray &rawJson,
                 std::optional<qint64> sourceIndex = std::nullopt);
    void addMessage(const QString &conversationId, const QString &id, const std::optional<QString> &parent,
                    const QString &role, const QString &text);
    // `count` messages n0 → n1 → …, user and assistant in turn, each with `text`.
    void addChain(const QString &conversationId, int count, const QString &text);
    void addDeletedThread(const QString &threadId, qint64 removedNodes);
    // Ordinary prose of at least `characters` characters, wrapping over lines.
    static QString paragraph(qsizetype characters);

    // An archive with a conversation of each provider, branches, NULL and empty
    // titles and a deleted-thread row.
    static void buildSample(const QString &archivePath);

    // Creates "claude_memory.sql" at path and inserts the notes.
    static void createNotes(const QString &notesPath, const QList<Note> &notes);

private:
    QString m_path;
    MNSqliteConnection m_db;
    qint64 m_nextSourceIndex = 0;
};
