/*
 * Builds the gallery header button from a chevron, a paperclip symbol and the title label in one
 * horizontal row. setExpanded swaps the chevron symbol. setTitle updates the label and the
 * accessible name together. title() and chevron() read back the current text and symbol name.
 */
#include "attachments/MNGalleryHeader.h"

#include "ui/MNFonts.h"
#include "ui/MNLabel.h"
#include "ui/MNPlainButtonHover.h"
#include "ui/MNSymbolView.h"

#include <QHBoxLayout>
#include <QLabel>

using namespace Qt::StringLiterals;

MNGalleryHeader::MNGalleryHeader(QWidget *parent)
    : QAbstractButton(parent),
      m_chevron(new MNSymbolView(u"chevron.right"_s, MNFonts::pixelSize(MNFonts::Style::caption),
                                 &MNTheme::ink, 1.0, this)),
      m_title(MNLabel::make(this, u"mn-attachments-title"_s, MNFonts::Style::headline, false))
{
    setObjectName(u"mn-attachments-header"_s);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    telvikHoverOutline(this);
    m_chevron->setObjectName(u"mn-attachments-chevron"_s);
    m_title->setWordWrap(false);
    // The paperclip is not stored; its parent, this header, owns it.
    auto *paperclip = new MNSymbolView(u"paperclip"_s, MNFonts::pixelSize(MNFonts::Style::headline),
                                       &MNTheme::ink, 1.0, this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 12, 10, 12);
    row->setSpacing(9);
    row->addWidget(m_chevron, 0, Qt::AlignVCenter);
    row->addWidget(paperclip, 0, Qt::AlignVCenter);
    row->addWidget(m_title, 0, Qt::AlignVCenter);
    // The trailing stretch keeps the three parts packed at the left edge of the expanding row.
    row->addStretch(1);
}

void MNGalleryHeader::setExpanded(bool expanded)
{
    m_chevron->setSymbol(expanded ? u"chevron.down"_s : u"chevron.right"_s);
}

void MNGalleryHeader::setTitle(const QString &title)
{
    m_title->setText(title);
    // The accessible name follows the title, so assistive tools read the same text and count as
    // shown.
    setAccessibleName(title);
}

QString MNGalleryHeader::title() const
{
    return m_title->text();
}

QString MNGalleryHeader::chevron() const
{
    // Returns the symbol name, for example "chevron.down" after setExpanded(true).
    return m_chevron->symbol();
}

void MNGalleryHeader::paintEvent(QPaintEvent *)
{
    // A plain-style button: only its parts and the hover ring are drawn.
}
