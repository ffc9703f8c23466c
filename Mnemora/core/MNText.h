#pragma once

#include "core/MnemoraLanguage.h"

#include <QString>
#include <QStringView>

// One text the program shows, in its two languages, Polish first. Every
// bilingual text is held this way: in a table beside its key, or written where
// it is shown (MNText{u"Anuluj", u"Cancel"}.in(isPL)). It views its two texts,
// so it holds literals (or strings that outlive it), never temporaries.
struct MNText
{
    QStringView pl;
    QStringView en;

    QString in(bool isPL) const { return (isPL ? pl : en).toString(); }
    QString in(MnemoraLanguage language) const { return in(language.isPL()); }
};
