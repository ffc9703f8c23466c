#include "attachments/MNGalleryText.h"

using namespace Qt::StringLiterals;

QString galleryText(MNGalleryText text, bool isPL)
{
    switch (text) {
    case MNGalleryText::listUnavailable:
        return isPL ? u"Usługa załączników jest niedostępna."_s : u"Attachment service unavailable."_s;
    case MNGalleryText::listUnreadable:
        return isPL ? u"Nie można odczytać listy załączników."_s : u"Cannot load attachment list."_s;
    case MNGalleryText::listEmpty:
        return isPL ? u"Nie znaleziono załączników powiązanych z tą rozmową. Elementy nietekstowe w historii "
                      u"nie oznaczają, że w ZIP-ie są dostępne pliki. Sprawdź raport ostatniego importu."_s
                    : u"No attachments linked to this conversation. Non-text messages do not prove the ZIP "
                      u"contains the actual files. Check the last import report."_s;
    case MNGalleryText::headerTitle:
        return isPL ? u"Załączniki (%1)"_s : u"Attachments (%1)"_s;
    case MNGalleryText::headerHint:
        return isPL ? u"Rozwiń lub zwiń galerię załączników"_s : u"Expand or collapse attachments"_s;
    case MNGalleryText::gridCaption:
        return isPL ? u"Miniatury zdjęć — kliknij, aby powiększyć"_s : u"Image thumbnails — click to enlarge"_s;
    case MNGalleryText::imageName:
        return u"Obraz"_s;
    case MNGalleryText::fileName:
        return u"Plik"_s;
    case MNGalleryText::previewTitle:
        return isPL ? u"Podgląd załącznika"_s : u"Attachment preview"_s;
    case MNGalleryText::previous:
        return isPL ? u"Poprzednie"_s : u"Previous"_s;
    case MNGalleryText::next:
        return isPL ? u"Następne"_s : u"Next"_s;
    case MNGalleryText::counter:
        return u"%1 / %2"_s;
    case MNGalleryText::close:
        return isPL ? u"Zamknij"_s : u"Close"_s;
    case MNGalleryText::previewUnavailable:
        return isPL ? u"Usługa podglądu jest niedostępna."_s : u"Preview service unavailable."_s;
    case MNGalleryText::previewUnreadable:
        return isPL ? u"Nie udało się wyświetlić obrazu."_s : u"Could not display image."_s;
    case MNGalleryText::pdfTitle:
        return isPL ? u"Podgląd PDF"_s : u"PDF preview"_s;
    case MNGalleryText::pdfLoading:
        return isPL ? u"Wczytywanie dokumentu..."_s : u"Loading document..."_s;
    case MNGalleryText::pdfUnavailable:
        return isPL ? u"Usługa podglądu PDF jest niedostępna."_s : u"PDF preview service unavailable."_s;
    case MNGalleryText::pdfUnreadable:
        return isPL ? u"Nie udało się wczytać dokumentu PDF."_s : u"Could not load PDF document."_s;
    case MNGalleryText::pdfNothing:
        return isPL ? u"Dokument nie jest dostępny."_s : u"Document unavailable."_s;
    }
    return QString();
}
