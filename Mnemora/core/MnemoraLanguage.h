#pragma once

#include <QHashFunctions>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// The language a window shows its texts in. Each window holds its own value,
// starting in Polish; it is never stored, so every window and launch starts in Polish.
class MnemoraLanguage
{
public:
    enum Case : quint8 { pl, en };

    constexpr MnemoraLanguage(Case value = pl) : m_case(value) {}

    // Exactly "pl" or "en" (case-sensitive); every other text gives no value.
    static std::optional<MnemoraLanguage> fromRawValue(const QString &rawValue);
    // Every case in display order: pl, then en.
    static QList<MnemoraLanguage> allCases();

    QString rawValue() const;
    // Identity in lists: the raw value.
    QString id() const { return rawValue(); }
    constexpr Case value() const { return m_case; }
    // What views that take a Boolean receive.
    constexpr bool isPL() const { return m_case == pl; }

    friend constexpr bool operator==(MnemoraLanguage, MnemoraLanguage) = default;

private:
    Case m_case;
};

size_t qHash(MnemoraLanguage language, size_t seed = 0) noexcept;

Q_DECLARE_METATYPE(MnemoraLanguage)
