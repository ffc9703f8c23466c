/*
 * Reads a JSON object from a file under tests/data of the source tree, recording a GoogleTest
 * failure and returning an empty object when the file cannot be opened or does not hold a JSON
 * object.
 */
#include "support/MNSharedCases.h"

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

QJsonObject MNSharedCases::load(const char *fileName)
{
    QFile file(QStringLiteral(MNEMORA_SOURCE_DIR "/tests/data/") + QString::fromUtf8(fileName));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << fileName;
        return {};
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        ADD_FAILURE() << fileName << " is not a JSON object";
        return {};
    }
    return document.object();
}
