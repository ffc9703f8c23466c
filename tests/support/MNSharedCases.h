#pragma once

#include <QJsonObject>

// A table of cases under tests/data that the program's tests and the scripts'
// tests both run, so that the C++ and the Python reading of one rule agree.
class MNSharedCases
{
public:
    // The file's JSON object; a failure is recorded and an empty object returned
    // when it cannot be read.
    static QJsonObject load(const char *fileName);
};
