/*
 * Checks the title and detail texts that MnemoraDemoPhase gives for each language. It compares
 * exact Polish and English copy for a few phases and checks that no two titles, over all phases
 * and both languages, are the same.
 */
#include "app/MnemoraDemoPhase.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(MnemoraDemoPhaseTest, CopyFollowsTheLanguage)
{
    const auto starting = MnemoraDemoPhase(MnemoraDemoPhase::starting);
    EXPECT_EQ(starting.copy(MnemoraLanguage::pl),
              (MnemoraDemoPhase::Copy{u"Przygotowuję przykładowe rozmowy\u2026"_s,
                                      u"Twoja historia nie jest podłączona."_s}));
    EXPECT_EQ(starting.copy(MnemoraLanguage::en),
              (MnemoraDemoPhase::Copy{u"Preparing sample conversations\u2026"_s, u"Your history is not connected."_s}));
    EXPECT_EQ(MnemoraDemoPhase(MnemoraDemoPhase::checkFailed).copy(MnemoraLanguage::en).title,
              u"Couldn't establish a connection"_s);
    EXPECT_EQ(MnemoraDemoPhase(MnemoraDemoPhase::handshakeFailed).copy(MnemoraLanguage::pl).detail,
              u"Nie otrzymano potwierdzenia uruchomienia."_s);
    // The set drops duplicates, so it reaches 14 only when every collected title is distinct. Two
    // phases or languages sharing a title would lower the count.
    QSet<QString> titles;
    for (const MnemoraDemoPhase phase : MnemoraDemoPhase::allCases()) {
        titles.insert(phase.copy(MnemoraLanguage::pl).title);
        titles.insert(phase.copy(MnemoraLanguage::en).title);
    }
    EXPECT_EQ(titles.size(), 14) << "every phase has its own title in each language";
}

} // namespace
