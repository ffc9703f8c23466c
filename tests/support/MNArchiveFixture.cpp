/*
 * Creates SQLite archive and notes databases for tests by running the engine's schema SQL from the
 * source tree, then fills them through prepared inserts. createFromSchema makes the folder
 * private, runs the schema and makes the file owner-only. A fixture object keeps the open
 * connection with foreign keys on, and a running source_index counter shared by all its nodes.
 * Helpers build the JSON records that nodes carry, and buildSample and createNotes assemble whole
 * databases. Every failure is reported with ADD_FAILURE, so a test goes on and shows all of them.
 */
#include "support/MNArchiveFixture.h"

#include "platform/MNFileSafety.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Returns the connection even when the schema or the 0600 step failed, so the caller keeps going;
// the folder is made private before the file is created in it.
MNSqliteConnection createFromSchema(const QString &path, const QString &schemaFile)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!MNFileSafety::ensurePrivateFolder(folder))
        ADD_FAILURE() << "cannot create folder " << folder.toStdString();
    MNSqliteConnection db =
        MNSqliteConnection::open(QFile::encodeName(path), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!db.isValid()) {
        ADD_FAILURE() << "cannot open " << path.toStdString();
        return db;
    }
    if (!db.exec(MNArchiveFixture::schema(schemaFile)))
        ADD_FAILURE() << "schema failed: " << sqlite3_errmsg(db.handle());
    if (!MNFileSafety::makeOwnerOnly(path))
        ADD_FAILURE() << "cannot set 0600 on " << path.toStdString();
    return db;
}

// nullopt binds SQL NULL, which stays distinct from an empty string; buildSample relies on both
// for titles.
void bindOptional(MNSqliteStatement &statement, int index, const std::optional<QString> &text)
{
    if (text)
        statement.bindText(index, *text);
    else
        statement.bindNull(index);
}

// Each insert must finish in one step; a returned row or an error is reported with SQLite's
// message.
void stepOnce(MNSqliteStatement &statement, MNSqliteConnection &db)
{
    if (statement.step() != SQLITE_DONE)
        ADD_FAILURE() << "insert failed: " << sqlite3_errmsg(db.handle());
}

} // namespace

MNArchiveFixture::MNArchiveFixture(const QString &archivePath)
    : m_path(archivePath), m_db(createFromSchema(archivePath, u"managed_messages.sql"_s))
{
    m_db.exec("PRAGMA foreign_keys=ON");
}

MNArchiveFixture::~MNArchiveFixture() = default;

// Reads the schema from the source tree at MNEMORA_SOURCE_RESOURCES/engine; a missing file gives
// an empty schema and a failure.
QByteArray MNArchiveFixture::schema(const QString &fileName)
{
    QFile file(QStringLiteral(MNEMORA_SOURCE_RESOURCES "/engine/") + fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing schema " << fileName.toStdString();
        return {};
    }
    return file.readAll();
}

QStringList MNArchiveFixture::ids(const QList<MNRealEntry> &entries)
{
    QStringList result;
    for (const MNRealEntry &entry : entries)
        result.append(entry.id);
    return result;
}

// Chosen by id prefix: "mn:claude:" and "mn:gemini:" map to their names, and any other id, such as
// "6790a0b1-chatgpt", maps to "chatgpt".
QString MNArchiveFixture::providerOf(const QString &conversationId)
{
    if (conversationId.startsWith("mn:claude:"_L1))
        return u"claude"_s;
    if (conversationId.startsWith("mn:gemini:"_L1))
        return u"gemini"_s;
    return u"chatgpt"_s;
}

QByteArray MNArchiveFixture::partsRecord(const QStringList &parts)
{
    const QJsonObject content{{u"content_type"_s, u"text"_s}, {u"parts"_s, QJsonArray::fromStringList(parts)}};
    const QJsonObject message{{u"content"_s, content}};
    return QJsonDocument(QJsonObject{{u"message"_s, message}}).toJson(QJsonDocument::Compact);
}

// The text sits at content.text instead of in a parts array.
QByteArray MNArchiveFixture::textRecord(const QString &text)
{
    const QJsonObject content{{u"content_type"_s, u"text"_s}, {u"text"_s, text}};
    const QJsonObject message{{u"content"_s, content}};
    return QJsonDocument(QJsonObject{{u"message"_s, message}}).toJson(QJsonDocument::Compact);
}

QByteArray MNArchiveFixture::bareRecord()
{
    return QByteArrayLiteral(R"({"id":"root","message":null})");
}

void MNArchiveFixture::exec(const QByteArray &sql)
{
    if (!m_db.exec(sql))
        ADD_FAILURE() << "statement failed: " << sql.constData() << ": " << sqlite3_errmsg(m_db.handle());
}

void MNArchiveFixture::addConversation(const QString &id, const std::optional<QString> &title)
{
    MNSqliteStatement statement =
        m_db.prepare("INSERT INTO conversations(id, provider, title) VALUES (?, ?, ?)");
    statement.bindText(1, id);
    statement.bindText(2, providerOf(id));
    bindOptional(statement, 3, title);
    stepOnce(statement, m_db);
}

void MNArchiveFixture::addNode(const QString &conversationId, const QString &id,
                               const std::optional<QString> &parent, const std::optional<QString> &role,
                               const QByteArray &rawJson, std::optional<qint64> sourceIndex)
{
    // An explicit index is used as given and the counter continues after it: with 10 given, the
    // next default is 11; defaults start at 0 for each fixture.
    const qint64 index = sourceIndex.value_or(m_nextSourceIndex);
    m_nextSourceIndex = index + 1;
    MNSqliteStatement statement = m_db.prepare(
        "INSERT INTO nodes(conversation_id, id, parent, role, content_type, source_index, raw_json)"
        " VALUES (?, ?, ?, ?, 'text', ?, ?)");
    statement.bindText(1, conversationId);
    statement.bindText(2, id);
    bindOptional(statement, 3, parent);
    bindOptional(statement, 4, role);
    statement.bindInt64(5, index);
    statement.bindText(6, QByteArrayView(rawJson));
    stepOnce(statement, m_db);
}

void MNArchiveFixture::addMessage(const QString &conversationId, const QString &id,
                                  const std::optional<QString> &parent, const QString &role, const QString &text)
{
    addNode(conversationId, id, parent, role, partsRecord({text}));
}

void MNArchiveFixture::addChain(const QString &conversationId, int count, const QString &text)
{
    for (int i = 0; i < count; ++i) {
        // n0 has no parent and each later ni hangs under n(i-1); even i are user and odd are
        // assistant, so count 3 gives user n0, assistant n1, user n2.
        const std::optional<QString> parent = i == 0 ? std::nullopt : std::optional(u"n%1"_s.arg(i - 1));
        addMessage(conversationId, u"n%1"_s.arg(i), parent, i % 2 ? u"assistant"_s : u"user"_s, text);
    }
}

QString MNArchiveFixture::paragraph(qsizetype characters)
{
    QString text;
    // The 54-character sentence repeats until the length is reached, so the result can be longer:
    // paragraph(100) gives 108 characters, and paragraph(0) gives an empty string.
    while (text.size() < characters)
        text += u"a sentence of an ordinary answer, long enough to wrap "_s;
    return text;
}

void MNArchiveFixture::addDeletedThread(const QString &threadId, qint64 removedNodes)
{
    MNSqliteStatement statement =
        m_db.prepare("INSERT INTO deleted_threads(thread_id, removed_nodes) VALUES (?, ?)");
    statement.bindText(1, threadId);
    statement.bindInt64(2, removedNodes);
    stepOnce(statement, m_db);
}

// All inserts run in one BEGIN IMMEDIATE transaction; source_index keeps counting across
// conversations, from root at 0 to t1a at 9.
void MNArchiveFixture::buildSample(const QString &archivePath)
{
    MNArchiveFixture archive(archivePath);
    archive.begin();

    // ChatGPT: a bare root, a question with two answers, a follow-up under the first.
    const QString chatgpt = u"6790a0b1-chatgpt"_s;
    archive.addConversation(chatgpt, u"Zebra crossings"_s);
    // The root has neither parent nor role, and its record's message is null.
    archive.addNode(chatgpt, u"root"_s, std::nullopt, std::nullopt, bareRecord());
    archive.addMessage(chatgpt, u"q1"_s, u"root"_s, u"user"_s, u"How do zebra crossings work?"_s);
    archive.addMessage(chatgpt, u"a1"_s, u"q1"_s, u"assistant"_s, u"Pedestrians have priority."_s);
    archive.addMessage(chatgpt, u"a2"_s, u"q1"_s, u"assistant"_s, u"Cars must stop."_s);
    archive.addMessage(chatgpt, u"q2"_s, u"a1"_s, u"user"_s, u"And at night?"_s);

    // Claude: two roots (the second an edit), answers in parts objects.
    const QString claude = u"mn:claude:0b6f"_s;
    archive.addConversation(claude, u"apple pie"_s);
    archive.addMessage(claude, u"h1"_s, std::nullopt, u"user"_s, u"A recipe for apple pie"_s);
    // The parts here are objects with type and text rather than plain strings.
    archive.addNode(claude, u"r1"_s, u"h1"_s, u"assistant"_s,
                    QByteArrayLiteral(R"({"message":{"content":{"parts":[{"type":"text","text":"Bake it."}]}}})"));
    archive.addMessage(claude, u"h2"_s, std::nullopt, u"user"_s, u"A recipe for pear pie"_s);

    // Gemini: untitled, the text at content.text.
    const QString gemini = u"mn:gemini:2026-01-05"_s;
    // A NULL title, unlike the empty one given below.
    archive.addConversation(gemini, std::nullopt);
    archive.addNode(gemini, u"t1"_s, std::nullopt, u"user"_s, textRecord(u"Translate żółw"_s));
    archive.addNode(gemini, u"t1a"_s, u"t1"_s, u"assistant"_s, textRecord(u"Turtle"_s));

    // An empty title and no nodes.
    archive.addConversation(u"c-empty-title"_s, u""_s);

    // A conversation deleted earlier: only its registry row is left.
    archive.addDeletedThread(u"c-deleted"_s, 4);
    archive.commit();
}

void MNArchiveFixture::createNotes(const QString &notesPath, const QList<Note> &notes)
{
    MNSqliteConnection db = createFromSchema(notesPath, u"claude_memory.sql"_s);
    db.exec("BEGIN");
    for (const Note &note : notes) {
        MNSqliteStatement statement = db.prepare(
            "INSERT INTO memory_notes(id, title, description, content, provider) VALUES (?, ?, ?, ?, ?)");
        statement.bindText(1, note.id);
        bindOptional(statement, 2, note.title);
        bindOptional(statement, 3, note.description);
        bindOptional(statement, 4, note.content);
        statement.bindText(5, note.provider);
        stepOnce(statement, db);
    }
    if (!db.exec("COMMIT"))
        ADD_FAILURE() << "commit failed";
}
