#include "app/MnemoraDemoPhase.h"

using namespace Qt::StringLiterals;

QList<MnemoraDemoPhase> MnemoraDemoPhase::allCases()
{
    return {idle, missingRuntime, starting, handshakeFailed, launchFailed, ready, checkFailed};
}

MnemoraDemoPhase::Copy MnemoraDemoPhase::copy(MnemoraLanguage language) const
{
    const bool pl = language.isPL();
    const QString notConnected = pl ? u"Twoja historia nie jest podłączona."_s
                                    : u"Your history is not connected."_s;
    const QString unavailable = pl ? u"Przykładowe rozmowy są niedostępne."_s
                                   : u"Sample conversations are unavailable."_s;
    const QString noConfirmation = pl ? u"Nie otrzymano potwierdzenia uruchomienia."_s
                                      : u"Startup confirmation was not received."_s;
    switch (m_case) {
    case idle:
        return {pl ? u"Tryb demonstracyjny"_s : u"Demo mode"_s, notConnected};
    case missingRuntime:
        return {pl ? u"Brakuje składnika aplikacji"_s : u"An app component is missing"_s, unavailable};
    case starting:
        return {pl ? u"Przygotowuję przykładowe rozmowy\u2026"_s : u"Preparing sample conversations\u2026"_s,
                notConnected};
    case handshakeFailed:
        return {pl ? u"Błąd połączenia"_s : u"Connection error"_s, noConfirmation};
    case launchFailed:
        return {pl ? u"Nie udało się uruchomić demonstracji"_s : u"Couldn't start the demo"_s, unavailable};
    case ready:
        return {pl ? u"Przykładowe rozmowy są gotowe"_s : u"Sample conversations are ready"_s, notConnected};
    case checkFailed:
        return {pl ? u"Nie udało się nawiązać połączenia"_s : u"Couldn't establish a connection"_s,
                unavailable};
    }
    return {};
}

size_t qHash(MnemoraDemoPhase phase, size_t seed) noexcept
{
    return qHash(static_cast<int>(phase.value()), seed);
}
