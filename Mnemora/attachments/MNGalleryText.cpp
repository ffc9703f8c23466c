/*
 * Maps each MNGalleryText value to its display string. Most cases build an MNText from a Polish
 * and an English text and let in(isPL) choose between them. A few cases return one text whatever
 * the language. Texts holding "%1" or "%2" are returned unfilled, and the caller fills them with
 * QString::arg.
 */
#include "attachments/MNGalleryText.h"

#include "core/MNText.h"

using namespace Qt::StringLiterals;

QString galleryText(MNGalleryText text, bool isPL)
{
    switch (text) {
    case MNGalleryText::listUnavailable:
        return MNText{u"Usługa załączników jest niedostępna.", u"Attachment service unavailable."}.in(isPL);
    case MNGalleryText::listUnreadable:
        return MNText{u"Nie można odczytać listy załączników.", u"Cannot load attachment list."}.in(isPL);
    case MNGalleryText::listEmpty:
        return MNText{u"Nie znaleziono załączników powiązanych z tą rozmową. Elementy nietekstowe w historii "
                      u"nie oznaczają, że w ZIP-ie są dostępne pliki. Sprawdź raport ostatniego importu.",
                      u"No attachments linked to this conversation. Non-text messages do not prove the ZIP "
                      u"contains the actual files. Check the last import report."}.in(isPL);
    case MNGalleryText::headerTitle:
        // The caller fills "%1" with the number of items.
        return MNText{u"Załączniki (%1)", u"Attachments (%1)"}.in(isPL);
    case MNGalleryText::headerHint:
        return MNText{u"Rozwiń lub zwiń galerię załączników", u"Expand or collapse attachments"}.in(isPL);
    case MNGalleryText::gridCaption:
        return MNText{u"Miniatury zdjęć — kliknij, aby powiększyć", u"Image thumbnails — click to enlarge"}.in(isPL);
    // This text and the file-tile text are the same whatever isPL is.
    case MNGalleryText::imageName:
        return u"Obraz"_s;
    case MNGalleryText::fileName:
        return u"Plik"_s;
    case MNGalleryText::previewTitle:
        return MNText{u"Podgląd załącznika", u"Attachment preview"}.in(isPL);
    case MNGalleryText::previous:
        return MNText{u"Poprzednie", u"Previous"}.in(isPL);
    case MNGalleryText::next:
        return MNText{u"Następne", u"Next"}.in(isPL);
    case MNGalleryText::counter:
        // The same in both languages; the caller fills the placeholders in order, as the preview
        // sheet does with the one-based index and then the count.
        return u"%1 / %2"_s;
    case MNGalleryText::close:
        return MNText{u"Zamknij", u"Close"}.in(isPL);
    case MNGalleryText::previewUnavailable:
        return MNText{u"Usługa podglądu jest niedostępna.", u"Preview service unavailable."}.in(isPL);
    case MNGalleryText::previewUnreadable:
        return MNText{u"Nie udało się wyświetlić obrazu.", u"Could not display image."}.in(isPL);
    case MNGalleryText::pdfTitle:
        return MNText{u"Podgląd PDF", u"PDF preview"}.in(isPL);
    case MNGalleryText::pdfLoading:
        return MNText{u"Wczytywanie dokumentu...", u"Loading document..."}.in(isPL);
    case MNGalleryText::pdfUnavailable:
        return MNText{u"Usługa podglądu PDF jest niedostępna.", u"PDF preview service unavailable."}.in(isPL);
    case MNGalleryText::pdfUnreadable:
        return MNText{u"Nie udało się wczytać dokumentu PDF.", u"Could not load PDF document."}.in(isPL);
    case MNGalleryText::pdfNothing:
        return MNText{u"Dokument nie jest dostępny.", u"Document unavailable."}.in(isPL);
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an integer;
    // the result is an empty string.
    return QString();
}
