#pragma once

#include "core/MnemoraLanguage.h"

#include <QHashFunctions>
#include <QList>
#include <QMetaType>
#include <QString>

// Where the engine's last start attempt stands; the Tools page shows its copy.
class MnemoraDemoPhase
{
public:
    enum Case : quint8 { idle, missingRuntime, starting, handshakeFailed, launchFailed, ready, checkFailed };

    struct Copy
    {
        QString title;
        QString detail;
        friend bool operator==(const Copy &, const Copy &) = default;
    };

    constexpr MnemoraDemoPhase(Case value = idle) : m_case(value) {}

    // Every case in declaration order.
    static QList<MnemoraDemoPhase> allCases();

    // Title and detail: Polish for pl, English otherwise.
    Copy copy(MnemoraLanguage language) const;
    constexpr Case value() const { return m_case; }

    friend constexpr bool operator==(MnemoraDemoPhase, MnemoraDemoPhase) = default;

private:
    Case m_case;
};

size_t qHash(MnemoraDemoPhase phase, size_t seed = 0) noexcept;

Q_DECLARE_METATYPE(MnemoraDemoPhase)
