/*
 * Shows a footer line made of a drive symbol and two caption labels whose texts depend on the
 * footer's kind and language. The constructor builds the layout once. refresh recomputes both
 * texts and runs again only when setLanguage receives a different language; leftText and rightText
 * read back what refresh last set.
 */
#include "app/MNCatalogFooter.h"

#include "core/MNText.h"
#include "ui/MNFonts.h"
#include "ui/MNSymbolView.h"
#include "ui/MNTheme.h"

#include <QHBoxLayout>
#include <QLabel>

using namespace Qt::StringLiterals;

MNCatalogFooter::MNCatalogFooter(Kind kind, MnemoraLanguage language, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_language(language), m_left(new QLabel(this)),
      m_right(new QLabel(this))
{
    setObjectName(u"mn-catalog-footer"_s);
    m_left->setObjectName(u"mn-catalog-footer-left"_s);
    m_right->setObjectName(u"mn-catalog-footer-right"_s);
    // Both labels use the caption2 font and the PlaceholderText colour role.
    for (auto *label : {m_left, m_right}) {
        label->setFont(MNFonts::style(MNFonts::Style::caption2));
        label->setForegroundRole(QPalette::PlaceholderText);
    }
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    auto *drive = new MNSymbolView(u"internaldrive"_s, 11, &MNTheme::ink, 0.5, this);
    layout->addWidget(drive);
    layout->addWidget(m_left);
    // Only the conversations kind gets 4 extra pixels after the left text.
    if (kind == Kind::conversations)
        layout->addSpacing(4);
    layout->addStretch(1);
    layout->addWidget(m_right);
    refresh();
}

void MNCatalogFooter::setLanguage(MnemoraLanguage language)
{
    if (m_language == language)
        return;
    m_language = language;
    refresh();
}

QString MNCatalogFooter::leftText() const
{
    return m_left->text();
}

QString MNCatalogFooter::rightText() const
{
    return m_right->text();
}

void MNCatalogFooter::refresh()
{
    const bool pl = m_language.isPL();
    m_left->setText(MNText{u"Lokalny katalog Mnemora", u"Local Mnemora catalogue"}.in(pl));
    // The conversations kind shows "Read-only"; every other kind shows "Local data".
    if (m_kind == Kind::conversations)
        m_right->setText(MNText{u"Tylko odczyt", u"Read-only"}.in(pl));
    else
        m_right->setText(MNText{u"Dane lokalne", u"Local data"}.in(pl));
}
