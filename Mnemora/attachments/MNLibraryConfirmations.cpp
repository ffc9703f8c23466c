/*
 * Builds the library's confirmation alerts through one helper that fixes the button order: the
 * action at actButton, then Cancel. The trash and permanent-delete questions mark the action as
 * destructive and make Cancel the default. The others make the action the default. Each text is
 * chosen in Polish or English by isPL, and counts are substituted into the titles.
 */
#include "attachments/MNLibraryConfirmations.h"

#include "core/MNText.h"

using namespace Qt::StringLiterals;

namespace {

MNAlert question(MNAlert::Style style, const QString &title, const QString &message, const QString &action,
                 bool destructive, bool isPL)
{
    MNAlert alert;
    alert.style = style;
    alert.title = title;
    alert.message = message;
    // Index 0 is the action and index 1 is Cancel. This matches actButton and the cancelIndex set
    // next, and the header's confirmed() depends on it.
    alert.buttons = {action, MNText{u"Anuluj", u"Cancel"}.in(isPL)};
    alert.cancelIndex = 1;
    // -1 means that a non-destructive question marks no button as destructive.
    alert.destructiveIndex = destructive ? MNLibraryConfirmations::actButton : -1;
    // Return alone never moves files to the trash or deletes them.
    alert.defaultIndex = destructive ? alert.cancelIndex : MNLibraryConfirmations::actButton;
    return alert;
}

} // namespace

MNAlert MNLibraryConfirmations::trash(qint64 count, bool isPL)
{
    return question(MNAlert::Style::Warning,
                    MNText{u"Przenieść %1 załączników do kosza?", u"Move %1 attachments to trash?"}.in(isPL).arg(count),
                    MNText{u"Pliki można przywrócić z zakładki Kosz. Rozmowy i oryginalny eksport pozostaną nietknięte.",
                           u"Files can be restored from Trash. Conversations and the source export remain unchanged."}.in(isPL),
                    MNText{u"Przenieś do kosza", u"Move to trash"}.in(isPL), true, isPL);
}

MNAlert MNLibraryConfirmations::restore(qint64 count, bool isPL)
{
    // Restore passes an empty message, so only the title carries the count. For example, a count
    // of 3 with isPL false gives "Restore 3 attachments?".
    return question(MNAlert::Style::Information,
                    MNText{u"Przywrócić %1 załączników?", u"Restore %1 attachments?"}.in(isPL).arg(count), QString(),
                    MNText{u"Przywróć", u"Restore"}.in(isPL), false, isPL);
}

MNAlert MNLibraryConfirmations::permanentDelete(qint64 count, bool isPL)
{
    return question(
        MNAlert::Style::Critical,
        MNText{u"Trwale usunąć %1 zaznaczonych załączników?", u"Permanently delete %1 selected attachments?"}.in(isPL)
            .arg(count),
        MNText{u"Ta operacja jest nieodwracalna: usuwa lokalne pliki oraz ich powiązania i blokuje ponowny automatyczny import. Oryginalny eksport ZIP pozostanie bez zmian.",
               u"This cannot be undone: local files and links are removed, and automatic reimport is blocked. The original ZIP export remains unchanged."}.in(isPL),
        MNText{u"Usuń trwale", u"Delete permanently"}.in(isPL), true, isPL);
}

MNAlert MNLibraryConfirmations::undo(bool isPL)
{
    // Undo takes no count and no message; the question concerns the single manual link the card
    // offers to undo.
    return question(MNAlert::Style::Information,
                    MNText{u"Cofnąć ręczne przypisanie?", u"Undo the manual link?"}.in(isPL), QString(),
                    MNText{u"Cofnij", u"Undo"}.in(isPL), false, isPL);
}

MNAlert MNLibraryConfirmations::assign(bool isPL)
{
    return question(MNAlert::Style::Information,
                    MNText{u"Przypisać plik do wybranej rozmowy?", u"Assign this file to the chosen conversation?"}.in(isPL),
                    MNText{u"To ręczne powiązanie można później cofnąć.", u"This manual link can be undone later."}.in(isPL),
                    MNText{u"Potwierdź przypisanie", u"Confirm assignment"}.in(isPL), false, isPL);
}
