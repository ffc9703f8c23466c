#pragma once

#include "core/MnemoraLanguage.h"

#include <QString>
#include <QStringList>

// The one keyed Polish/English text table of the program (the Tools page's captions).
class MnemoraText
{
public:
    MnemoraText() = delete;

    // The key's text in the language; a key the table does not hold (exact,
    // case-sensitive match) comes back unchanged, with no fallback to the other
    // language. Report counter names rely on that.
    static QString value(const QString &key, MnemoraLanguage language);

    // The table's keys in table order.
    static QStringList keys();
};
