#pragma once

#include <QString>

// The texts of a conversation's attachment gallery and its two preview sheets.
enum class MNGalleryText {
    listUnavailable,
    listUnreadable,
    listEmpty,
    headerTitle,  // "%1": the number of items
    headerHint,
    gridCaption,
    imageName,    // an image tile without a file name
    fileName,     // a plain file tile without a file name
    previewTitle,
    previous,
    next,
    counter,      // "%1 / %2"
    close,
    previewUnavailable,
    previewUnreadable,
    pdfTitle,
    pdfLoading,
    pdfUnavailable,
    pdfUnreadable,
    pdfNothing,
};

QString galleryText(MNGalleryText text, bool isPL);
