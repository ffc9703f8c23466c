#include "attachments/MNLibraryConfirmations.h"

using namespace Qt::StringLiterals;

namespace {

MNAlert question(MNAlert::Style style, const QString &title, const QString &message, const QString &action,
                 bool destructive, bool isPL)
{
    MNAlert alert;
    alert.style = style;
    alert.title = title;
    alert.message = message;
    alert.buttons = {action, isPL ? u"Anuluj"_s : u"Cancel"_s};
    alert.cancelIndex = 1;
    alert.destructiveIndex = destructive ? MNLibraryConfirmations::actButton : -1;
    // Return alone never moves files to the trash or deletes them.
    alert.defaultIndex = destructive ? alert.cancelIndex : MNLibraryConfirmations::actButton;
    return alert;
}

} // namespace

MNAlert MNLibraryConfirmations::trash(qint64 count, bool isPL)
{
    return question(MNAlert::Style::Warning,
                    (isPL ? u"Przenieść %1 załączników do kosza?"_s : u"Move %1 attachments to trash?"_s).arg(count),
                    isPL ? u"Pliki można przywrócić z zakładki Kosz. Rozmowy i oryginalny eksport pozostaną nietknięte."_s
                         : u"Files can be restored from Trash. Conversations and the source export remain unchanged."_s,
                    isPL ? u"Przenieś do kosza"_s : u"Move to trash"_s, true, isPL);
}

MNAlert MNLibraryConfirmations::restore(qint64 count, bool isPL)
{
    return question(MNAlert::Style::Information,
                    (isPL ? u"Przywrócić %1 załączników?"_s : u"Restore %1 attachments?"_s).arg(count), QString(),
                    isPL ? u"Przywróć"_s : u"Restore"_s, false, isPL);
}

MNAlert MNLibraryConfirmations::permanentDelete(qint64 count, bool isPL)
{
    return question(
        MNAlert::Style::Critical,
        (isPL ? u"Trwale usunąć %1 zaznaczonych załączników?"_s : u"Permanently delete %1 selected attachments?"_s)
            .arg(count),
        isPL ? u"Ta operacja jest nieodwracalna: usuwa lokalne pliki oraz ich powiązania i blokuje ponowny automatyczny import. Oryginalny eksport ZIP pozostanie bez zmian."_s
             : u"This cannot be undone: local files and links are removed, and automatic reimport is blocked. The original ZIP export remains unchanged."_s,
        isPL ? u"Usuń trwale"_s : u"Delete permanently"_s, true, isPL);
}

MNAlert MNLibraryConfirmations::undo(bool isPL)
{
    return question(MNAlert::Style::Information,
                    isPL ? u"Cofnąć ręczne przypisanie?"_s : u"Undo the manual link?"_s, QString(),
                    isPL ? u"Cofnij"_s : u"Undo"_s, false, isPL);
}

MNAlert MNLibraryConfirmations::assign(bool isPL)
{
    return question(MNAlert::Style::Information,
                    isPL ? u"Przypisać plik do wybranej rozmowy?"_s : u"Assign this file to the chosen conversation?"_s,
                    isPL ? u"To ręczne powiązanie można później cofnąć."_s : u"This manual link can be undone later."_s,
                    isPL ? u"Potwierdź przypisanie"_s : u"Confirm assignment"_s, false, isPL);
}
