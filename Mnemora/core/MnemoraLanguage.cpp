/*
 * Maps the two language cases to and from the raw texts "pl" and "en". fromRawValue scans
 * allCases, and hashing goes through the raw value, so equal languages hash equally.
 */
#include "core/MnemoraLanguage.h"

using namespace Qt::StringLiterals;

std::optional<MnemoraLanguage> MnemoraLanguage::fromRawValue(const QString &rawValue)
{
    for (const MnemoraLanguage language : allCases()) {
        if (language.rawValue() == rawValue)
            return language;
    }
    return std::nullopt;
}

QList<MnemoraLanguage> MnemoraLanguage::allCases()
{
    return {pl, en};
}

QString MnemoraLanguage::rawValue() const
{
    return m_case == pl ? u"pl"_s : u"en"_s;
}

size_t qHash(MnemoraLanguage language, size_t seed) noexcept
{
    return qHash(language.rawValue(), seed);
}
