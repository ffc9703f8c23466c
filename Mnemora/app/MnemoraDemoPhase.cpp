/*
 * Keeps a Polish and English title and detail for each demo phase in a table, where each Case
 * value is its own row index. copy() reads the row and picks the language. allCases lists the
 * phases in declaration order, and qHash hashes the underlying number so phases can serve as hash
 * keys.
 */
#include "app/MnemoraDemoPhase.h"

#include "core/MNText.h"

#include <array>

using namespace Qt::StringLiterals;

namespace {

// Three detail lines are shared among the seven phases.
constexpr MNText notConnected{u"Twoja historia nie jest podłączona.", u"Your history is not connected."};
constexpr MNText unavailable{u"Przykładowe rozmowy są niedostępne.", u"Sample conversations are unavailable."};
constexpr MNText noConfirmation{u"Nie otrzymano potwierdzenia uruchomienia.",
                                u"Startup confirmation was not received."};

struct PhaseCopy
{
    MNText title;
    MNText detail;
};

// Indexed by MnemoraDemoPhase::Case.
constexpr std::array<PhaseCopy, 7> copies{{
    {{u"Tryb demonstracyjny", u"Demo mode"}, notConnected},
    {{u"Brakuje składnika aplikacji", u"An app component is missing"}, unavailable},
    {{u"Przygotowuję przykładowe rozmowy\u2026", u"Preparing sample conversations\u2026"}, notConnected},
    {{u"Błąd połączenia", u"Connection error"}, noConfirmation},
    {{u"Nie udało się uruchomić demonstracji", u"Couldn't start the demo"}, unavailable},
    {{u"Przykładowe rozmowy są gotowe", u"Sample conversations are ready"}, notConnected},
    {{u"Nie udało się nawiązać połączenia", u"Couldn't establish a connection"}, unavailable},
}};

} // namespace

QList<MnemoraDemoPhase> MnemoraDemoPhase::allCases()
{
    // This list must follow the enum's order and match the table's seven rows.
    return {idle, missingRuntime, starting, handshakeFailed, launchFailed, ready, checkFailed};
}

MnemoraDemoPhase::Copy MnemoraDemoPhase::copy(MnemoraLanguage language) const
{
    // std::array::at checks the index, so a case with no row throws out_of_range instead of
    // reading past the table.
    const PhaseCopy &entry = copies.at(m_case);
    return {entry.title.in(language), entry.detail.in(language)};
}

size_t qHash(MnemoraDemoPhase phase, size_t seed) noexcept
{
    // Equal phases hash alike because only the case number is hashed.
    return qHash(static_cast<int>(phase.value()), seed);
}
