#pragma once

#include <QString>

#include <optional>

// Texts for the error codes the connections script reports. The Polish table is
// complete; a code without an English text, or one no table holds, yields the
// generic sentence followed by the code ("unknown error" / "nieznany błąd" when
// the reply carried none). Lookup is exact and case-sensitive.
class MNConnectionErrorCopy
{
public:
    static QString text(const std::optional<QString> &code, bool isPL);
};
