/*
 * A page widget that shows one centred title, in Polish or English by the isPL flag, and keeps the
 * reload token it is given; the title is rewritten only when the language actually changes.
 */
#include "archive/MnemoraNotesView.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

MnemoraNotesView::MnemoraNotesView(bool isPL, int reloadToken, QWidget *parent)
    : QWidget(parent), m_isPL(isPL), m_reloadToken(reloadToken), m_title(new QLabel(this))
{
    setObjectName(u"mn-notes"_s);
    m_title->setAlignment(Qt::AlignCenter);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    refreshTexts();
}

void MnemoraNotesView::setIsPL(bool isPL)
{
    if (m_isPL == isPL)
        return;
    m_isPL = isPL;
    refreshTexts();
}

void MnemoraNotesView::setReloadToken(int token)
{
    m_reloadToken = token;
}

void MnemoraNotesView::refreshTexts()
{
    m_title->setText(m_isPL ? u"Wiedza"_s : u"Knowledge"_s);
}
