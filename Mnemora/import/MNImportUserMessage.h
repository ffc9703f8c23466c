#pragma once

#include <QString>

#include <optional>

// The one sentence the user sees for an importer failure. The importer reports
// why an import or an inspection failed as a snake_case "error_code"; many codes
// share one text, every text says what to do next, and an unknown code still
// yields a sensible text. Codes are compared exactly (case-sensitive, whole text).
class MNImportUserMessage
{
public:
    // An absent code is the only case in which `inspecting` changes the text
    // (the importer did not answer at all). The empty code is a code, not an
    // absent one. Never fails, no side effects.
    static QString text(const std::optional<QString> &code, bool isPolish, bool inspecting);

    MNImportUserMessage() = delete;
};
